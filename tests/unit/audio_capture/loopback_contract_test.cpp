// The seam's contract against the fake (the live layer runs the same check in
// the PulseAudio suite), and the fake's own enforcement of it.
#include <gtest/gtest.h>

#include <thread>

#include "support/capture_test_support.hpp"
#include "support/loopback_contract.hpp"

namespace velmarind::testing {
namespace {

TEST(LoopbackContract, TheFakeKeepsIt) {
  FakeLoopbackFactory devices;
  devices.add_device("speakers", float_format(48000, 2));
  devices.set_default("speakers");
  devices.queue("speakers", tone_packets(48000, 2, 0.2, 440.0, 0.5f, 480, true));
  devices.queue("speakers", {silent_packet(480)});
  const ContractResult result = check_loopback_contract(devices, 48000 * 2 / 10 + 480, std::chrono::seconds(10));
  EXPECT_EQ(result.format.sample_rate, 48000u);
  EXPECT_EQ(result.silent_frames, 480u);
  EXPECT_EQ(devices.violations(), std::vector<std::string>{});
  EXPECT_EQ(devices.live_devices(), 0);
}

TEST(LoopbackContract, TheFakeReportsCallsOutOfOrderOrFromAnotherThread) {
  FakeLoopbackFactory devices;
  devices.add_device("speakers", float_format(48000, 2));
  auto manager = devices.connect();
  auto device = (*manager)->open_device("speakers");
  EXPECT_TRUE((*device)->start().ok());                             // before mix_format and initialize
  std::thread([&] { (void)(*device)->next_packet_frames(); }).join();  // from another thread
  EXPECT_EQ(devices.violations(),
            (std::vector<std::string>{"start out of order", "next_packet_frames from another thread"}));
}

}  // namespace
}  // namespace velmarind::testing
