# Sourced by the benchmark scripts: one qnvsim at a time in SIM_PID, ended
# by stop_phone and on exit.
SIM_PID=""
stop_phone() {
  if [ -n "$SIM_PID" ] && kill -0 "$SIM_PID" 2>/dev/null; then
    kill -TERM "$SIM_PID"
    wait "$SIM_PID" || true
  fi
  SIM_PID=""
}
trap stop_phone EXIT
