// The real application, headless, reporting its start to the real content server.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "content_server_process.h"
#include "process_util.h"

namespace {

using testing_support::ContentServerProcess;
using testing_support::RawGet;
using testing_support::RunProcess;
using testing_support::ScratchDir;

// Starts the content server and the application as separate processes on one scratch folder, then
// follows the report by its key: the application leaves an identifier in data/device-id, and the
// server returns the log kept under that identifier.
TEST(UsageReportEndToEnd, TheStartReportReachesTheContentServer) {
  ScratchDir d("e2e");
  std::filesystem::create_directories(d.path / "root");
  ContentServerProcess server(d / "root", d / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";

  const auto run = RunProcess({VELTRANO_BIN, "--headless", "--frames", "30", "--data-dir",
                               d / "data", "--set", "ContentServerBase=" + server.Base()});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::string id;
  std::ifstream(d / "data/device-id") >> id;
  ASSERT_FALSE(id.empty()) << "no device identifier in the data folder";
  const auto log = RawGet(server.Port(), "/android/veltrano/" + id);
  ASSERT_EQ(log.status, 200) << "nothing arrived for " << id << "\n" << run.err;
  // Only the first line has to be the start report, so lines logged after it do no harm; with no
  // newline, find gives npos and substr keeps the whole body.
  const std::string first = log.body.substr(0, log.body.find('\n'));
  EXPECT_TRUE(std::regex_match(
      first, std::regex(R"(Started-\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} (AM|PM))")))
      << first;
}

}  // namespace
