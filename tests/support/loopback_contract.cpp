/*
 * Takes the factory's default device through one full session: connect, open, read the format,
 * start, drain packets, stop and release. A step that the later ones depend on ends the check
 * early with the counts so far, while other breaches are reported and the session goes on.
 */
#include "support/loopback_contract.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velmarind::testing {

ContractResult check_loopback_contract(LoopbackDeviceFactory& factory, std::uint64_t min_frames,
                                       std::chrono::milliseconds safety_timeout) {
  ContractResult result;
  auto manager = factory.connect();
  if (!manager) {
    ADD_FAILURE() << "connect: " << manager.error();
    return result;
  }
  auto id = (*manager)->default_device_id();
  if (!id || id->empty()) {
    ADD_FAILURE() << "default device id: " << (id ? "empty" : id.error());
    return result;
  }
  // Clause 7: a device is opened by its id, and an unknown id is an error.
  auto unknown = (*manager)->open_device(*id + ".no-such-device");
  EXPECT_FALSE(unknown.ok()) << "an unknown id opened a device";

  // Declared after the manager, so an early return also destroys the device before the manager.
  auto device = (*manager)->open_device(*id);
  if (!device) {
    ADD_FAILURE() << "open " << *id << ": " << device.error();
    return result;
  }
  LoopbackDevice& d = **device;
  auto format = d.mix_format();
  if (!format) {
    ADD_FAILURE() << "mix_format: " << format.error();
    return result;
  }
  result.format = *format;
  EXPECT_TRUE(check_mix_format(*format).ok()) << "the device reports a format the capture cannot read";
  if (auto s = d.initialize(*format); !s) {
    ADD_FAILURE() << "initialize: " << s.error();
    return result;
  }
  if (auto s = d.start(); !s) {
    ADD_FAILURE() << "start: " << s.error();
    return result;
  }

  // Clauses 4 and 5: packets of whole frames, valid until released.
  const auto limit = std::chrono::steady_clock::now() + safety_timeout;
  // The limit uses real time, not the factory's clock. The count may pass min_frames, because the
  // inner loop goes on until no packet is announced.
  while (result.frames < min_frames && std::chrono::steady_clock::now() < limit) {
    for (;;) {
      auto frames = d.next_packet_frames();
      if (!frames) {
        ADD_FAILURE() << "next_packet_frames: " << frames.error();
        return result;
      }
      // Zero frames means nothing is ready in this cycle, so get_packet must not be called.
      if (*frames == 0) break;
      auto packet = d.get_packet();
      if (!packet) {
        ADD_FAILURE() << "get_packet: " << packet.error();
        return result;
      }
      EXPECT_EQ(packet->frames, *frames) << "the packet is not the one announced";
      if (!packet->silent) {
        EXPECT_NE(packet->data, nullptr) << "a packet with sound has no data";
        // With 480 frames of 8 bytes the byte read is at index 3839. It is volatile so that the
        // read is not optimised away.
        if (packet->data != nullptr) {
          // Touch the last byte of the last frame: it must be readable.
          volatile std::uint8_t last = packet->data[packet->frames * format->block_align - 1];
          (void)last;
        }
      } else {
        result.silent_frames += packet->frames;
      }
      // Silent frames count towards min_frames too, and silent_frames lets the caller tell them
      // apart.
      result.frames += packet->frames;
      if (auto s = d.release_packet(packet->frames); !s) {
        ADD_FAILURE() << "release_packet: " << s.error();
        return result;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(result.frames, min_frames) << "the device delivered too little before the safety time-out";
  EXPECT_TRUE(d.stop().ok()) << "stop failed";
  // Clause 2: the device goes first, then its manager; both release everything.
  device->reset();
  manager->reset();
  return result;
}

}  // namespace velmarind::testing
