// A crafted image set pressed through DOWNLOAD as the operator presses it:
// the row's file and size checks, the job with its units, the image-set step
// on a job link (USB cable, so no driver load), the NOR program transfer
// walking the sections, the read-back of every section (--verify) and the
// date. The phone answers every block, so the image set alone decides where
// the tool stops; a job that does not end, a crash or a sanitizer report is
// a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/answering_phone.h"
#include "fuzz/fuzz_input_file.h"
#include "items/download_items.h"
#include "items/job_context.h"
#include "platform/clock.h"
#include "presses/operations.h"
#include "session/job_runner.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_view.h"

namespace {

struct Bench {
  Bench() {
    if (!pty.Ok()) std::abort();
    // The phone answers at once, so the protocol's pauses only slow the runs
    // down. A time-out still lasts its idle rounds, each at least one sleep
    // of the system's timer (tens of microseconds): room enough for the
    // phone's thread on a busy machine.
    qnv::platform::SetTimeScale(0.0001);
  }
  qnv::test::PtyPair pty;
  qnv::fuzz::AnsweringPhone phone{pty.MasterFd()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bench bench;
  const qnv::fuzz::InputFile imageSet(data, size);

  qnv::test::RecordingView view;
  qnv::JobContext ctx;
  qnv::AttachOperatorView(ctx, view);
  ctx.cable = qnv::Cable::Usb;
  ctx.linkMode = qnv::LINK_USB;
  ctx.portNameOverride = bench.pty.SlavePath();
  ctx.downloadChoice = qnv::ItemInfo(qnv::ItemKey::ImageSet).choice;
  ctx.paths[qnv::ItemKey::ImageSet] = imageSet.Path();
  ctx.verify = true;
  qnv::JobRunner runner(ctx.cancel);
  if (qnv::StartDownload(ctx, runner) == qnv::PressResult::Started) runner.Wait();
  bench.phone.Reset();
  return 0;
}
