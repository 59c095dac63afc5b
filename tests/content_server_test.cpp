// The reference content server as a process on 127.0.0.1, reached with a raw client so
// that request addresses arrive exactly as written here.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "platform/http.h"
#include "process_util.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ContentServerBin;
using testing_support::ContentServerProcess;
using testing_support::RawGet;
using testing_support::RunProcess;
using testing_support::ScratchDir;
using testing_support::StoredLines;

const std::string kBase = "/android/veltrano/";

std::string AddLine(const std::string& log, const std::string& line) {
  return kBase + "addline.php?&s1=" + platform::EscapeURL(log) + "&s2=" + platform::EscapeURL(line);
}

// Gives each test a fresh folder and a server of its own. The database and the "outside" folder
// lie beside the root, not in it, so neither may ever be reachable through an address.
class ContentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("root/data/a.txt", "inside");
    dir.Write("root/data/links.dat", "#vid#t.png#Caption#http://127.0.0.1:8080/x#$");
    dir.Write("root/data/t.png", "\x89PNG\r\n\x1a\n");
    dir.Write("root/page.html", "<p>page</p>");
    dir.Write("root/notes.txt", "the file");
    // The marker text that no answer may contain; the traversal test searches for it in every
    // body.
    dir.Write("outside/secret.txt", "TOP-SECRET");
    // Link targets are relative to the folder holding the link, so these two lead out of the root
    // and the third stays within it. The server must follow the inner one and refuse the others.
    fs::create_symlink("../outside/secret.txt", dir.path / "root/link-out.txt");
    fs::create_directory_symlink("../outside", dir.path / "root/outdir");
    fs::create_symlink("data/a.txt", dir.path / "root/link-in.txt");
    server = std::make_unique<ContentServerProcess>(dir / "root", db());
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use `server`
    // without checking it again.
    ASSERT_TRUE(server->Ok()) << "the content server did not start";
  }

  std::string db() const { return dir / "logs.db"; }

  ScratchDir dir{"server"};
  std::unique_ptr<ContentServerProcess> server;
};

TEST_F(ContentServerTest, ServesTheFilesUnderTheRootWithTheirTypes) {
  struct Case {
    std::string target;
    int status;
    std::string type, body;
  };
  // A query after a file's name is ignored. A folder is answered like a missing file, the bare
  // base address is 400, and anything not below the base is 404 even if the rest of the path names
  // a real file.
  const Case cases[] = {
      {kBase + "data/a.txt", 200, "text/plain; charset=utf-8", "inside"},
      {kBase + "data/links.dat", 200, "text/plain; charset=utf-8",
       "#vid#t.png#Caption#http://127.0.0.1:8080/x#$"},
      {kBase + "data/t.png", 200, "image/png", "\x89PNG\r\n\x1a\n"},
      {kBase + "page.html", 200, "text/html; charset=utf-8", "<p>page</p>"},
      {kBase + "link-in.txt", 200, "text/plain; charset=utf-8", "inside"},
      {kBase + "data/a.txt?cache=1", 200, "text/plain; charset=utf-8", "inside"},
      {kBase + "data", 404, "", ""},
      {kBase + "data/missing.png", 404, "", ""},
      {kBase, 400, "", ""},
      {"/android/veltrano", 404, "", ""},
      {"/data/a.txt", 404, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto a = RawGet(server->Port(), c.target);
    EXPECT_EQ(a.status, c.status);
    // For refusals the status alone is compared; the empty type and body in those rows are
    // placeholders.
    if (c.status != 200) continue;
    EXPECT_EQ(a.Header("Content-Type"), c.type);
    EXPECT_EQ(a.body, c.body);
  }
  // Pictures a browser may run scripts in are confined as pages are.
  dir.Write("root/pic.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  for (const char* name : {"page.html", "pic.svg"})
    EXPECT_EQ(RawGet(server->Port(), kBase + name).Header("Content-Security-Policy"),
              "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:")
        << name;
  EXPECT_EQ(RawGet(server->Port(), kBase + "data/t.png").Header("Content-Security-Policy"), "");
}

TEST_F(ContentServerTest, PathsThatLeaveTheRootAreNeverServed) {
  // Each entry is another spelling of a way out: plain and escaped dots, escaped slashes, absolute
  // paths, backslashes, links, a NUL before a harmless ending, a broken escape. The raw client
  // sends them unchanged, where an ordinary one might tidy the path first.
  const std::string targets[] = {
      kBase + "../secret.txt",
      kBase + "data/../../outside/secret.txt",
      kBase + "%2e%2e/outside/secret.txt",
      kBase + "%2E%2E%2Foutside%2Fsecret.txt",
      kBase + "data/%2e%2e/%2e%2e/outside/secret.txt",
      kBase + "..%2foutside/secret.txt",
      kBase + "./data/../../outside/secret.txt",
      kBase + "link-out.txt",
      kBase + "outdir/secret.txt",
      kBase + "/" + dir.path.string() + "/outside/secret.txt",
      kBase + "%2f" + platform::EscapeURL(dir.path.string() + "/outside/secret.txt"),
      kBase + "data\\..\\..\\outside\\secret.txt",
      kBase + "data%5c..%5c..%5coutside%5csecret.txt",
      kBase + "data/a.txt%00.png",
      kBase + "%zz",
      "/android/veltrano/../../" + dir.path.string() + "/outside/secret.txt",
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t);
    const auto a = RawGet(server->Port(), t);
    // Either refusal will do, since some targets are malformed and others just name nothing that
    // is served. What matters is that the marker never appears.
    EXPECT_TRUE(a.status == 400 || a.status == 404) << a.status;
    EXPECT_EQ(a.body.find("TOP-SECRET"), std::string::npos);
  }
  EXPECT_TRUE(StoredLines(db()).empty());
}

TEST_F(ContentServerTest, BadLogNamesAndLinesAreRefusedAndNotStored) {
  const std::string add = kBase + "addline.php?";
  // Covers missing and empty parameters, separators, dot names and control characters in the log's
  // name, and repeated parameters, where it would be unclear which value counts. The name of 201
  // characters and the line of 64 KiB + 1 are each one past the limit.
  const std::string targets[] = {
      add,
      add + "&s1=dev",
      add + "&s2=line",
      add + "&s1=&s2=line",
      add + "&s1=a%2fb&s2=line",
      add + "&s1=a%5cb&s2=line",
      add + "&s1=..&s2=line",
      add + "&s1=.&s2=line",
      add + "&s1=x..y&s2=line",
      add + "&s1=%2e%2e&s2=line",
      add + "&s1=a%01b&s2=line",
      add + "&s1=a%09b&s2=line",
      add + "&s1=a%7fb&s2=line",
      add + "&s1=" + std::string(201, 'n') + "&s2=line",
      add + "&s1=dev&s1=other&s2=line",
      add + "&s1=dev&s2=a&s2=b",
      AddLine("dev", std::string((64 << 10) + 1, 'x')),
      // Names a read would take for the site's own files and folders, or this page.
      add + "&s1=data&s2=line",
      add + "&s1=page.html&s2=line",
      add + "&s1=addline.php&s2=line",
  };
  for (const auto& t : targets) {
    // Cut short because one of the targets is over 64 KiB long and would flood a failure message.
    SCOPED_TRACE(t.substr(0, 120));
    EXPECT_EQ(RawGet(server->Port(), t).status, 400);
  }
  EXPECT_TRUE(StoredLines(db()).empty());

  // The largest name and line are still taken.
  const std::string name(200, 'n'), line(64 << 10, 'x');
  const auto ok = RawGet(server->Port(), AddLine(name, line));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "ok");
  EXPECT_EQ(StoredLines(db()), std::vector<std::string>{name + "|" + line});
}

TEST_F(ContentServerTest, AddressesUpTo256KiBAreAccepted) {
  // A full-size line of two-byte characters escapes to 192 KiB; the rest is padding.
  std::string line;
  // 32768 characters of 2 bytes make the largest line allowed, and each byte becomes three
  // characters when escaped: 65536 * 3 = 192 KiB.
  for (int k = 0; k < (32 << 10); ++k) line += "\xc3\xa9";
  std::string target = AddLine("dev", line) + "&pad=";
  // The escaped line and the short text around it stay below 200 KiB. If they did not, the
  // unsigned subtraction would wrap to a huge length. The server has to ignore the unknown `pad`
  // parameter.
  target += std::string((200 << 10) - target.size(), 'p');
  ASSERT_EQ(target.size(), 200u << 10);
  EXPECT_EQ(RawGet(server->Port(), target).status, 200);
  EXPECT_EQ(StoredLines(db()), std::vector<std::string>{"dev|" + line});

  // Here the line is tiny and the address alone is too long, so 414 must come from the length of
  // the address, and the store must still hold one line.
  const std::string too_long = AddLine("dev", "x") + "&pad=" + std::string(300 << 10, 'p');
  EXPECT_EQ(RawGet(server->Port(), too_long).status, 414);
  EXPECT_EQ(StoredLines(db()).size(), 1u);
}

TEST_F(ContentServerTest, ConcurrentWritersLoseNoLineAndKeepTheirOrder) {
  constexpr int kThreads = 8, kPerThread = 500;
  // All from one address, faster than one address may send by default.
  server.reset();
  server = std::make_unique<ContentServerProcess>(dir / "root", db(),
                                                  std::vector<std::string>{"--append-rate", "0"});
  ASSERT_TRUE(server->Ok());
  // Each thread counts in its own element, so no lock is needed, and the totals are read after the
  // joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < kPerThread; ++n)
        if (RawGet(server->Port(), AddLine("load", std::to_string(t) + ":" + std::to_string(n)))
                .status != 200)
          ++failures[t];
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  const auto a = RawGet(server->Port(), kBase + "load");
  ASSERT_EQ(a.status, 200);
  std::vector<int> next(kThreads, 0);
  int count = 0;
  for (std::size_t pos = 0; pos < a.body.size();) {
    const auto eol = a.body.find('\n', pos);
    // Also protects the loop: with no LF found, `eol + 1` would wrap to 0 and parsing would start
    // over for ever.
    ASSERT_NE(eol, std::string::npos);
    const std::string line = a.body.substr(pos, eol - pos);
    pos = eol + 1;
    const int t = std::stoi(line.substr(0, line.find(':')));
    const int n = std::stoi(line.substr(line.find(':') + 1));
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // `next[t]` is the number due from thread t. Lines of different threads may mix freely, but
    // after "3:7" the next line of thread 3 must be "3:8".
    EXPECT_EQ(n, next[t]) << "thread " << t << " out of order";
    next[t] = n + 1;
    ++count;
  }
  // The order check cannot notice lines missing from the end of a thread's run; the total of 8 *
  // 500 = 4000 does.
  EXPECT_EQ(count, kThreads * kPerThread);
}

TEST_F(ContentServerTest, LogsComeBackInArrivalOrderExactlyAsTheApplicationSentThem) {
  const std::vector<std::string> lines = {"  App Closed",
                                          "ID_3_Tips & tricks",
                                          "Tips & tricks",
                                          "\xc3\xa9",
                                          "a=b+c ~-._*()",
                                          "100% sure?",
                                          ""};
  for (const auto& line : lines) {
    // The same lines go to two logs in turn, one of them prefixed, so a line that strayed into the
    // other log would change both bodies.
    ASSERT_EQ(RawGet(server->Port(), AddLine("URL_Satistic.html", line)).status, 200);
    ASSERT_EQ(RawGet(server->Port(), AddLine("device-1", "d:" + line)).status, 200);
  }
  std::string html, plain;
  for (const auto& line : lines) {
    html += line + "\n";
    plain += "d:" + line + "\n";
  }
  const auto a = RawGet(server->Port(), kBase + "URL_Satistic.html");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(a.body, html);
  const auto b = RawGet(server->Port(), kBase + "device-1");
  EXPECT_EQ(b.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(b.body, plain);

  // A file of the same name would win over a log, so its name is no log; an empty log
  // does not exist.
  ASSERT_EQ(RawGet(server->Port(), AddLine("notes.txt", "a line")).status, 400);
  EXPECT_EQ(RawGet(server->Port(), kBase + "notes.txt").body, "the file");
  EXPECT_EQ(RawGet(server->Port(), kBase + "Veltrano_UserReports.html").status, 404);

  // Lines outlive the process.
  EXPECT_EQ(server->Stop(), 0);
  server = std::make_unique<ContentServerProcess>(dir / "root", db());
  ASSERT_TRUE(server->Ok());
  EXPECT_EQ(RawGet(server->Port(), kBase + "URL_Satistic.html").body, html);
}

// Requests sent byte for byte on one connection; gives everything the server sent until
// it closed or went quiet for 1 s.
std::string Exchange(int port, const std::string& bytes) {
  // Unlike RawGet, this sends several requests in one go and returns all answers unparsed, heads
  // included. If connecting or sending fails, the result is empty.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string in;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char buf[4096];
    // The 1 s limit applies to each wait, not to the exchange as a whole. It is what ends the
    // reading when the server keeps the connection open for another request.
    for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 1000) > 0;) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return in;
}

TEST_F(ContentServerTest, RequestsAreFramedExactly) {
  ASSERT_EQ(RawGet(server->Port(), AddLine("framed", "one")).status, 200);
  const std::string host = "Host: 127.0.0.1\r\n";
  // Its "Connection: close" makes the server hang up after the second answer, so Exchange returns
  // without waiting out its second of silence.
  const std::string next =
      "GET " + kBase + "data/a.txt HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
  const struct {
    const char* name;
    std::string request;
    std::vector<std::string> statuses;  // of the answers, in order
  } cases[] = {
      // The answer to HEAD ends with its head, so the next one follows it directly.
      {"HEAD on a log, then a GET",
       "HEAD " + kBase + "framed HTTP/1.1\r\n" + host + "\r\n" + next,
       {"200", "200"}},
      {"HEAD on a file, then a GET",
       "HEAD " + kBase + "data/a.txt HTTP/1.1\r\n" + host + "\r\n" + next,
       {"200", "200"}},
      {"two lengths that differ",
       "GET " + kBase + "data/a.txt HTTP/1.1\r\n" + host +
           "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello",
       {"400"}},
      {"HTTP/1.1 without Host", "GET " + kBase + "data/a.txt HTTP/1.1\r\n\r\n", {"400"}},
      {"HTTP/1.0 without Host", "GET " + kBase + "data/a.txt HTTP/1.0\r\n\r\n", {"200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = Exchange(server->Port(), c.request);
    std::vector<std::string> statuses;
    std::size_t at = 0;
    // Walks from answer to answer: `at` always stands where the next status line must begin. Had
    // the server sent a body after HEAD, or a wrong length, the text found here would not start
    // with "HTTP/1." and the assertion would fail.
    while (at < got.size()) {
      ASSERT_TRUE(got.compare(at, 9, "HTTP/1.1 ") == 0 || got.compare(at, 9, "HTTP/1.0 ") == 0)
          << "not an answer where one should start: " << got.substr(at, 40);
      statuses.push_back(got.substr(at + 9, 3));
      const auto head_end = got.find("\r\n\r\n", at);
      ASSERT_NE(head_end, std::string::npos);
      const std::string head = got.substr(at, head_end - at);
      at = head_end + 4;
      // Only the first request of a case may be a HEAD: its answer has no body.
      if (statuses.size() == 1 && c.request.rfind("HEAD", 0) == 0) continue;
      // Moves past the body by its stated length: after the 16 characters of the header's name
      // comes the number, 6 for "inside". A chunked body is passed by finding its final empty
      // chunk. With neither header, the next answer is expected right after the head.
      const auto length = head.find("Content-Length: ");
      if (length != std::string::npos)
        at += std::strtoul(head.c_str() + length + 16, nullptr, 10);
      else if (head.find("Transfer-Encoding: chunked") != std::string::npos)
        at = got.find("\r\n0\r\n\r\n", at) + 7;
    }
    // Compares number and order as a whole, so an extra answer, such as one to the "hello" after
    // the conflicting lengths, fails too.
    EXPECT_EQ(statuses, c.statuses);
  }
}

TEST_F(ContentServerTest, LinksOfTheSiteFollowTheAddressTheClientReached) {
  // The server must replace `{{origin}}` with the scheme and the Host value as sent, port
  // included, so the links lead back to the address the client used.
  dir.Write("root/data/marked.dat", "#vid#t.png#Caption#{{origin}}/x#$");
  const std::string get = "GET " + kBase + "data/marked.dat HTTP/1.1\r\nConnection: close\r\n";
  const struct {
    std::string host_header;
    std::string status, link;
  } cases[] = {
      {"Host: phone.example:8443\r\n", "200", "http://phone.example:8443/x"},
      {"Host: 192.168.1.20\r\n", "200", "http://192.168.1.20/x"},
      // Not a plain host: nothing of it is sent back.
      {"Host: evil\"/><script>\r\n", "400", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_header);
    // Each `host_header` ends its own line, so the CRLF added here is the empty line that ends the
    // head.
    const std::string got = Exchange(server->Port(), get + c.host_header + "\r\n");
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + c.status) << got;
    // Checked for the refused request as well: the error page must not repeat the Host value.
    EXPECT_EQ(got.find("<script>"), std::string::npos);
    if (c.status == "200") {
      EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "#vid#t.png#Caption#" + c.link + "#$");
    }
  }
}

TEST(ContentServerCommandLine, BadArgumentsExitWithTwoAndOneMessage) {
  ScratchDir d("server-args");
  const std::string db = d / "x.db";
  // Each row breaks one thing: a missing option or value, a root that does not exist, a listen
  // address without a usable port, an unknown option, or certificate files that are none. All must
  // give the same exit code and a single line on stderr, with nothing on stdout.
  const std::vector<std::string> cases[] = {
      {},
      {"--root", d.path.string()},
      {"--db", db},
      {"--root", d / "missing", "--db", db},
      {"--root", d.path.string(), "--db", db, "--listen", "127.0.0.1"},
      {"--root", d.path.string(), "--db", db, "--listen", "127.0.0.1:70000"},
      {"--root", d.path.string(), "--db", db, "--listen", "127.0.0.1:http"},
      {"--root", d.path.string(), "--db", db, "--verbose"},
      {"--root"},
      {"--root", d.path.string(), "--db", db, "--tls-cert", "/dev/zero", "--tls-key", "/dev/zero"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {ContentServerBin()};
    args.insert(args.end(), c.begin(), c.end());
    const auto r = RunProcess(args);
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_TRUE(r.out.empty());
  }
  // A read-only database file in a writable folder is refused at start, not at each
  // append (as root, only another user finds it read-only).
  d.Write("ro/logs.db", "");
  // The folder stays writable for everyone, so the file's own mode is the one thing that can stop
  // the other user below.
  fs::permissions(d.path / "ro", fs::perms::all);
  fs::permissions(d.path, fs::perms::all);
  {
    // Starting once on the writable file shows that the path itself works. The inner scope ends
    // this process before the file's mode is changed.
    ContentServerProcess make(d.path.string(), d / "ro/logs.db");
    ASSERT_TRUE(make.Ok());
  }
  fs::permissions(d.path / "ro/logs.db",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::vector<std::string> as_other;
  // Permission bits do not hold root back, so as root the server is run as another user for whom
  // the file really is read-only.
  if (geteuid() == 0) as_other = {"/usr/sbin/runuser", "-u", "nobody", "--"};
  std::vector<std::string> args = as_other;
  for (const std::string& a :
       {ContentServerBin(), std::string("--root"), d.path.string(), std::string("--db"),
        d / "ro/logs.db", std::string("--listen"), std::string("127.0.0.1:0")})
    args.push_back(a);
  const auto ro = RunProcess(args);
  // A store that cannot be used gives 1, as opposed to 2 for bad arguments, so a caller can tell
  // them apart.
  EXPECT_EQ(ro.exit_code, 1) << ro.err;
  EXPECT_NE(ro.err.find("read-only"), std::string::npos) << ro.err;
  EXPECT_EQ(std::count(ro.err.begin(), ro.err.end(), '\n'), 1) << ro.err;

  const auto help = RunProcess({ContentServerBin(), "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: veltrano-content-server", 0), 0u) << help.out;
}

}  // namespace
