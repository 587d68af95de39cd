// A machine for unit tests: keys from a queue, a clock that stands still, a speaker that
// records its tones, DOS without drives unless a test gives other services.
#pragma once

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "context.h"
#include "platform/machine.h"
#include "platform/null_dos.h"

namespace tavik::testing {

// Thrown when the code under test waits for a key that the test did not give.
struct OutOfKeys : std::runtime_error {
  OutOfKeys() : std::runtime_error("the test gave no more keys") {}
};

class QueueKeyboard : public platform::Keyboard {
 public:
  bool KeyWaiting() override {
    if (keys.empty()) throw OutOfKeys();
    return true;
  }
  platform::BiosKey ReadKey() override {
    if (keys.empty()) throw OutOfKeys();
    const platform::BiosKey key = keys.front();
    keys.pop_front();
    NoteKey(key);
    return key;
  }
  void FlushTypeAhead() override {
    flushed += keys.size() - std::min(keys.size(), keys_after_flush);
    while (keys.size() > keys_after_flush) keys.pop_front();
  }

  std::deque<platform::BiosKey> keys;
  // How many queued keys count as typed after a flush (the rest were typed ahead).
  size_t keys_after_flush = 0;
  size_t flushed = 0;
};

class FixedClock : public platform::Clock {
 public:
  platform::DosDateTime Now() override { return now; }
  void Delay(uint32_t) override {}
  platform::DosDateTime now;
};

class RecordingSpeaker : public platform::Speaker {
 public:
  void Tone(uint32_t frequency_hz, uint32_t duration_ms) override {
    tones.emplace_back(frequency_hz, duration_ms);
  }
  void Pause(uint32_t) override {}
  void Off() override {}
  std::vector<std::pair<uint32_t, uint32_t>> tones;
};

struct FakeMachine {
  explicit FakeMachine(std::unique_ptr<platform::DosServices> dos_services =
                           std::make_unique<platform::NullDos>(),
                       uint32_t heap_bytes = 500'000)
      : image(settings::DefaultInstallationImage()) {
    auto kb = std::make_unique<QueueKeyboard>();
    auto clk = std::make_unique<FixedClock>();
    auto spk = std::make_unique<RecordingSpeaker>();
    keyboard = kb.get();
    clock = clk.get();
    speaker = spk.get();
    dos = dos_services.get();
    machine = std::make_unique<platform::Machine>(std::move(kb), std::move(clk), std::move(spk),
                                                  std::move(dos_services), heap_bytes);
    ctx = std::make_unique<Context>(*machine, image);
  }

  // Queues keys: a character, or 0 and a scan code for an extended key.
  void Type(const std::string& text) {
    for (const char c : text) keyboard->keys.push_back({static_cast<uint8_t>(c), 0});
  }
  void Press(uint8_t character, uint8_t scan_code = 0) {
    keyboard->keys.push_back({character, scan_code});
  }

  std::string Row(int row) const {
    std::string text;
    for (int c = 1; c <= platform::kScreenColumns; ++c) {
      text += static_cast<char>(machine->video.Char(row, c));
    }
    return text;
  }
  std::string Text(int column, int row, int length) const {
    return Row(row).substr(static_cast<size_t>(column - 1), static_cast<size_t>(length));
  }

  settings::InstallationImage image;
  QueueKeyboard* keyboard;
  FixedClock* clock;
  RecordingSpeaker* speaker;
  platform::DosServices* dos;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<Context> ctx;
};

}  // namespace tavik::testing
