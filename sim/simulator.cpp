#include "sim/simulator.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/clock.h"
#include "sim/file_system.h"
#include "sim/flash_store.h"
#include "sim/line_pacer.h"
#include "sim/phone_core.h"
#include "sim/pty_port.h"

namespace qnv::sim {

Simulator::Simulator(SimOptions options)
    : options_(std::move(options)),
      log_(std::make_unique<EventLog>()),
      flash_(std::make_unique<FlashStore>()),
      fs_(std::make_unique<FileSystemModel>()),
      port_(std::make_unique<PtyPort>()),
      readDelayMs_(options_.readDelayMs) {
  core_ = std::make_unique<PhoneCore>(options_, *flash_, *fs_, *log_);
}

Simulator::~Simulator() {
  Stop();
}

namespace {

// The boot window waits for the tool's answer. A short time scale shortens
// it no further than its real length or this much wall-clock time,
// whichever is less: on a loaded machine the tool's answer through the
// pseudo-terminal has been seen to arrive almost 3 s late.
constexpr double kShortestBootWindowWallMs = 8000.0;

double ShortestBootWindowMs(const SimOptions& options) {
  const double scale = std::max(platform::TimeScale(), 1e-6);
  return std::min(kShortestBootWindowWallMs, static_cast<double>(options.bootWindowMs)) / scale;
}

}  // namespace

bool Simulator::Start(std::string* error) {
  if (running_.load()) return true;
  if (!options_.wireLogPath.empty() && !log_->OpenFile(options_.wireLogPath)) {
    if (error) *error = options_.wireLogPath + ": cannot be written";
    return false;
  }
  if (!options_.stateDir.empty()) {
    std::string why;
    if (!flash_->Load(options_.stateDir, &why) || !fs_->Load(options_.stateDir, &why)) {
      if (error) *error = why;
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    protocolMs_ = 0;
    core_->SetShortestBootWindow(ShortestBootWindowMs(options_));
    if (options_.powerOn == PowerOn::AtStart && options_.powerOnDelayMs == 0) core_->PowerOn(0);
    if (options_.cable == Cable::Usb && options_.powerOn == PowerOn::OnOpen) core_->PowerOn(0);
    if (core_->PortWanted(0)) {
      if (!port_->Create(options_.linkPath, error)) return false;
      slavePath_ = port_->SlavePath();
      log_->Add("port", "created " + slavePath_);
    }
  }
  stop_.store(false);
  running_.store(true);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Simulator::Stop() {
  if (!running_.load()) return;
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  running_.store(false);
  std::lock_guard<std::mutex> lock(mutex_);
  port_->Destroy();
  slavePath_.clear();
  SaveState();
}

void Simulator::SaveState() {
  std::string why;
  if (!options_.stateDir.empty()) {
    if (!flash_->Save(options_.stateDir, &why) || !fs_->Save(options_.stateDir, &why)) {
      log_->Add("note", "state not saved: " + why);
    }
  }
  if (!options_.exportDir.empty() && !fs_->Export(options_.exportDir, &why)) {
    log_->Add("note", "export failed: " + why);
  }
}

namespace {

// The tool's bytes as the phone will take them: when they reached the
// pseudo-terminal (wall clock) and the tool's line at that moment.
struct HeldBytes {
  double takenSeconds = 0;
  std::vector<uint8_t> bytes;
  HostLine line;
};

}  // namespace

void Simulator::Run() {
  double lastWall = platform::MonotonicSeconds();
  // With pacing both directions cross at the phone's line speed: what the
  // phone sends, and what it takes from the tool (the rest waits in the
  // pseudo-terminal, so the tool's writes block as on a real line).
  LinePacer toTool;
  LinePacer fromTool;
  // With read-ahead the tool's bytes go at once into the phone's receive
  // queue, as far as it has room, as a UART driver takes them: the tool's
  // writes return early and its answers wait on the phone's pace alone.
  const size_t readAhead = options_.pacing ? options_.readAheadBytes : 0;
  std::vector<uint8_t> received;  // the receive queue, oldest first
  // Without read-ahead: the tool's bytes still in the pseudo-terminal after
  // the last pass, waiting for the line.
  size_t toolBytesWaiting = 0;
  bool slaveOpen = false;
  bool lastParityCheck = false;
  std::vector<uint8_t> pending;
  std::vector<uint8_t> buffer(65536);
  // Bytes read from the pseudo-terminal that the phone takes only after
  // the read delay: until then they are still on the tool's side.
  std::deque<HeldBytes> held;
  size_t heldBytes = 0;
  bool delayedPowerOn = options_.powerOn == PowerOn::AtStart && options_.powerOnDelayMs != 0;

  // The phone's core takes bytes: fed, and the answer queued.
  auto feed = [&](const uint8_t* data, size_t n, const HostLine& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    core_->Feed(data, n, protocolMs_, line);
    // The answer goes out in this pass, not after another poll.
    const std::vector<uint8_t> out = core_->TakeOutput();
    pending.insert(pending.end(), out.begin(), out.end());
  };
  // The tool's bytes leave its side: logged, then fed, or queued for the
  // phone to take at its pace when it reads ahead.
  auto deliver = [&](const uint8_t* data, size_t n, const HostLine& line) {
    log_->AddBytes("rx", data, n);
    if (readAhead > 0) {
      received.insert(received.end(), data, data + n);
    } else {
      feed(data, n, line);
    }
  };
  auto deliverHeld = [&](bool all) {
    const double now = platform::MonotonicSeconds();
    const double delay = readDelayMs_.load() / 1000.0;
    while (!held.empty() && (all || held.front().takenSeconds + delay <= now)) {
      deliver(held.front().bytes.data(), held.front().bytes.size(), held.front().line);
      heldBytes -= held.front().bytes.size();
      held.pop_front();
    }
  };
  auto forgetToolBytes = [&] {
    held.clear();
    heldBytes = 0;
    received.clear();
  };

  while (!stop_.load()) {
    const double wall = platform::MonotonicSeconds();
    const double wallMs = (wall - lastWall) * 1000.0;
    lastWall = wall;
    const double scale = std::max(platform::TimeScale(), 1e-6);

    bool portOpen;
    bool paced = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (options_.pacing) {
        // The phone's UART runs at its own speed. Its USB port has none:
        // bytes cross it at the speed the tool set on its side, which is
        // what the tool counts its bytes in flight by.
        HostLine line;
        if (options_.cable == Cable::Uart) {
          line.speed = core_->LineSpeed();
          line.parityCheck = core_->EvenParity();
        } else if (port_->IsOpen()) {
          line = port_->Line();
        }
        paced = line.speed != 0;
        // Bytes that stood ready since the last pass kept the line busy
        // however late this pass comes (a busy machine): they crossed.
        toTool.Advance(wallMs, line.speed, line.parityCheck, pending.size());
        fromTool.Advance(wallMs, line.speed, line.parityCheck,
                         readAhead > 0 ? received.size() : toolBytesWaiting);
        // The tool's next bytes start from an idle line: no burst.
        if (readAhead > 0 && received.empty()) fromTool.Quiet();
      }
      protocolMs_ += wallMs / scale;
      const double now = protocolMs_;
      core_->SetShortestBootWindow(ShortestBootWindowMs(options_));
      if (delayedPowerOn && now >= options_.powerOnDelayMs) {
        delayedPowerOn = false;
        core_->PowerOn(now);
      }
      core_->Tick(now);
      if (core_->TakeHangUp()) {
        port_->Destroy();
        slavePath_.clear();
        log_->Add("port", "gone");
        pending.clear();
        forgetToolBytes();
        slaveOpen = false;
      }
      const bool wanted = core_->PortWanted(now);
      if (wanted && !port_->IsOpen()) {
        std::string why;
        if (port_->Create(options_.linkPath, &why)) {
          slavePath_ = port_->SlavePath();
          log_->Add("port", "created " + slavePath_);
        } else {
          log_->Add("note", "port cannot be created: " + why);
        }
        slaveOpen = false;
      } else if (!wanted && port_->IsOpen()) {
        port_->Destroy();
        slavePath_.clear();
        log_->Add("port", "gone");
        pending.clear();
        forgetToolBytes();
        slaveOpen = false;
      }
      if (core_->TakeFsChanged()) {
        std::string why;
        if (!options_.exportDir.empty() && !fs_->Export(options_.exportDir, &why)) {
          log_->Add("note", "export failed: " + why);
        }
      }
      std::vector<uint8_t> out = core_->TakeOutput();
      pending.insert(pending.end(), out.begin(), out.end());
      portOpen = port_->IsOpen();
    }

    if (!portOpen) {
      pending.clear();
      forgetToolBytes();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }

    // The port object is only replaced by this thread, so it is used here
    // without the lock; the core is always used under it.
    const size_t queued = received.size() + heldBytes;
    const size_t mayRead = !paced          ? buffer.size()
                           : readAhead > 0 ? readAhead - std::min(readAhead, queued)
                                           : fromTool.Allowed();
    const size_t mayWrite = paced ? toTool.Allowed() : SIZE_MAX;
    double waitMs = slaveOpen ? 2 : 0;
    if (paced && slaveOpen && (mayRead == 0 || (mayWrite == 0 && !pending.empty()))) {
      // Wake when the line lets the next byte through, not at once.
      waitMs = 1;
    }
    if (!held.empty()) waitMs = std::min(waitMs, 1.0);
    // The queue is taken as the line lets its bytes through, and its last
    // byte the moment it has crossed: that is when the phone answers.
    if (slaveOpen && !received.empty()) {
      waitMs = std::min({waitMs, 1.0, paced ? fromTool.MsUntilBytes(received.size()) : 0.0});
    }
    const PtyPort::Status status =
        port_->Poll(waitMs, mayRead > 0, !pending.empty() && mayWrite > 0);
    const bool opened = status.slaveOpen && !slaveOpen;
    const bool closed = !status.slaveOpen && slaveOpen;
    // The tool's line settings cost two system calls: read at most once a
    // pass, and only when needed.
    std::optional<HostLine> line;
    auto toolLine = [&]() -> const HostLine& {
      if (!line) line = port_->Line();
      return *line;
    };
    if (opened) {
      std::lock_guard<std::mutex> lock(mutex_);
      slaveOpen = true;
      lastParityCheck = toolLine().parityCheck;
      core_->PortOpened(protocolMs_, lastParityCheck);
    } else if (slaveOpen && status.slaveOpen) {
      // The tool sets its line just after opening: a handshake shows as
      // parity checking switched on.
      const bool parityCheck = toolLine().parityCheck;
      if (parityCheck && !lastParityCheck) {
        std::lock_guard<std::mutex> lock(mutex_);
        core_->PortOpened(protocolMs_, true);
      }
      lastParityCheck = parityCheck;
    }

    // Nobody hears what the phone still had to say.
    if (closed) pending.clear();
    // Read before a close is handled: the tool's last bytes come first, and
    // all of them: they were on the line before it closed.
    if (status.readable || !status.slaveOpen) {
      for (;;) {
        const PtyPort::Received arrival = port_->Read(
            buffer.data(), status.slaveOpen ? std::min(mayRead, buffer.size()) : buffer.size());
        const size_t got = arrival.bytes;
        if (arrival.outputPurged && !held.empty()) {
          // The tool dropped what it had not sent: the phone never gets it.
          size_t lost = 0;
          for (const HeldBytes& h : held) lost += h.bytes.size();
          held.clear();
          heldBytes = 0;
          log_->Add("line", "tool purged " + std::to_string(lost) + " bytes it had not sent");
        }
        if (paced && readAhead == 0) fromTool.Take(std::min(got, fromTool.Allowed()));
        if (got > 0) {
          if (readDelayMs_.load() > 0) {
            held.push_back(
                {platform::MonotonicSeconds(),
                 std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(got)),
                 toolLine()});
            heldBytes += got;
          } else {
            deliver(buffer.data(), got, toolLine());
          }
        }
        if (status.slaveOpen || !arrival.any) break;
      }
    }
    toolBytesWaiting = paced && readAhead == 0 && status.slaveOpen ? port_->BytesWaiting() : 0;
    // Held bytes arrive when their delay is over, or all at once when the
    // tool closes: a closing port lets its output out first.
    deliverHeld(!status.slaveOpen);
    // The phone takes its queue at the line's pace; a closing tool's bytes
    // all reach it, they were on the line.
    if (!received.empty()) {
      const size_t n = !paced || !status.slaveOpen ? received.size()
                                                   : std::min(received.size(), fromTool.Allowed());
      if (n > 0) {
        if (paced) fromTool.Take(std::min(n, fromTool.Allowed()));
        feed(received.data(), n, toolLine());
        received.erase(received.begin(), received.begin() + static_cast<long>(n));
      }
    }

    if (closed) {
      std::lock_guard<std::mutex> lock(mutex_);
      core_->PortClosed(protocolMs_);
      if (!port_->SlaveOpen()) {
        // The next open starts without parity checking.
        port_->ClearParityCheck();
        slaveOpen = false;
        lastParityCheck = false;
      } else {
        // The tool has opened the port again already: its new session has
        // begun (its first bytes may have been read above, and the answers
        // stay queued). Its line is its own now, so nothing is reset; a
        // handshake shows as parity checking that was off before (what a
        // handshake session left may still show until the tool sets its
        // line, and is not taken for a new one).
        const bool parityCheck = port_->Line().parityCheck;
        core_->PortOpened(protocolMs_, parityCheck && !lastParityCheck);
        lastParityCheck = parityCheck;
      }
    }

    if (!slaveOpen) {
      pending.clear();
      forgetToolBytes();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // The write does not block: an answer made in this pass is tried at once.
    if (!pending.empty()) {
      const size_t allowed = std::min(pending.size(), mayWrite);
      if (allowed > 0) {
        const size_t put = port_->Write(pending.data(), allowed);
        if (put > 0) {
          log_->AddBytes("tx", pending.data(), put);
          pending.erase(pending.begin(), pending.begin() + static_cast<long>(put));
          if (paced) toTool.Take(put);
        }
      }
    }
  }
}

std::string Simulator::SlavePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slavePath_;
}

std::string Simulator::PortPath() const {
  if (!options_.linkPath.empty()) return options_.linkPath;
  return SlavePath();
}

void Simulator::PowerCycle() {
  std::lock_guard<std::mutex> lock(mutex_);
  core_->PowerOff();
  core_->PowerOn(protocolMs_);
}

void Simulator::PowerOff() {
  std::lock_guard<std::mutex> lock(mutex_);
  core_->PowerOff();
}

int64_t Simulator::BytesIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_ ? core_->BytesIn() : 0;
}

std::vector<uint8_t> Simulator::ReadNor(uint32_t address, uint32_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_->nor.Read(address, length);
}

std::vector<uint8_t> Simulator::ReadNand(uint32_t address, uint32_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_->nand.Read(address, length);
}

std::vector<uint8_t> Simulator::ReadNandSpare(uint32_t address, uint32_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_->spare.Read(address, length);
}

void Simulator::WriteNor(uint32_t address, const std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  flash_->nor.Write(address, data);
}

void Simulator::WriteNand(uint32_t address, const std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  flash_->nand.Write(address, data);
}

std::string Simulator::Date() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_->date;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> Simulator::Files() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  for (const std::string& d : fs_->directories) out.emplace_back(d + "/", std::vector<uint8_t>{});
  for (const auto& f : fs_->files) out.emplace_back(f.first, f.second);
  return out;
}

std::string Simulator::StateName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_->StateName();
}

uint32_t Simulator::LineSpeed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_->LineSpeed();
}

bool Simulator::WaitFor(const std::function<bool(const EventLog&)>& pred, double timeoutMs) const {
  const uint64_t end = platform::MonotonicMs() + static_cast<uint64_t>(timeoutMs);
  while (true) {
    if (pred(*log_)) return true;
    if (platform::MonotonicMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace qnv::sim
