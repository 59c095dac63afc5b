// The content server with --web: the browser build at the top of the site beside the
// content, over plain HTTP and over HTTPS, through libcurl as a browser would ask.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content_server_process.h"
#include "process_util.h"

namespace {

using testing_support::ContentServerProcess;
using testing_support::RunProcess;
using testing_support::ScratchDir;

// One response as the tests see it. Collect fills `body` and Header fills `encoding`, `cache` and
// `etag` while the transfer runs; Get reads `status` and `type` from libcurl afterwards. A header
// that never came leaves its string empty, and `status` stays 0 when no response arrived.
struct Answer {
  long status = 0;
  std::string type, encoding, body, cache, etag;
  bool ok = false;  // a transfer happened at all
};

// libcurl may deliver a body in several pieces, none of them null-terminated, so each is appended
// by length. Returning any other count than the one received would make libcurl abort the
// transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// libcurl calls this once per header line, the status line and the closing blank line included;
// those normally hold no colon and fall through. The full size is returned even for ignored lines,
// since a smaller count would end the transfer.
std::size_t Header(char* data, std::size_t size, std::size_t n, void* out) {
  std::string line(data, size * n);
  auto* a = static_cast<Answer*>(out);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    // Header names are case-insensitive, so "ETag" and "etag" must both match below. The cast to
    // unsigned char keeps tolower defined for bytes above 127.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    value.erase(0, value.find_first_not_of(' '));
    // Drops the line end: " no-cache\r\n" ends up as "no-cache". For a value of nothing but line
    // end, find_last_not_of gives npos, npos + 1 wraps to 0, and the whole string is erased. An
    // etag keeps its quotes, so it can be sent back as it is.
    value.erase(value.find_last_not_of("\r\n ") + 1);
    if (name == "content-encoding") a->encoding = value;
    if (name == "cache-control") a->cache = value;
    if (name == "etag") a->etag = value;
  }
  return size * n;
}

// `ca` empty: plain HTTP. `gzip`: asks for gzip (libcurl then decodes the body).
// `if_none_match`: sent as that header.
Answer Get(const std::string& url, bool gzip, const std::string& ca = "",
           const std::string& if_none_match = "") {
  Answer a;
  CURL* c = curl_easy_init();
  curl_slist* headers = nullptr;
  if (!if_none_match.empty()) {
    // libcurl keeps a pointer to this list rather than a copy, so it is freed only after the
    // handle is cleaned up.
    headers = curl_slist_append(headers, ("If-None-Match: " + if_none_match).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &a);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // Without this option libcurl sends no Accept-Encoding at all. With it the body arrives decoded,
  // while Header still sees the Content-Encoding that was sent.
  if (gzip) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Certificate checks stay on; the given file replaces the default set of authorities, which is
  // how a self-signed certificate can be accepted.
  if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  // A 404 still counts as `ok`, because libcurl reports HTTP errors as success unless told
  // otherwise. Only a failed connection, handshake, timeout or the like makes it false.
  a.ok = curl_easy_perform(c) == CURLE_OK;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  char* type = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  // The string belongs to the handle, so it is copied before cleanup. It is null when the response
  // had no Content-Type.
  if (type) a.type = type;
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);
  return a;
}

// Writes the content and web folders anew for each test but starts no server, so that each test
// can choose its own options and change files while its server runs.
class WebServing : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // Requested by the tests as /android/veltrano/data/links.dat; pages/vtr.html below is
    // requested as /vtr.
    dir.Write("content/data/links.dat", "links\n");
    dir.Write("content/pages/vtr.html", "<p>maker</p>");
    dir.Write("web/veltrano.html", "<!doctype html><p>page</p>");
    // The length is needed because the literal starts with a null byte; without it the string
    // would be empty.
    std::string wasm("\0asm\1\0\0\0", 8);
    // Adds 13 bytes 4000 times, 52008 in all with the header, repetitive enough for gzip to shrink
    // it greatly.
    for (int k = 0; k < 4000; ++k) wasm += "module bytes ";
    dir.Write("web/veltrano.wasm", wasm);
    dir.Write("web/veltrano.js", "var Module;");
    dir.Write("web/veltrano.data", "data");
    dir.Write("web/manifest.webmanifest", "{}");
    // Sixteen lower-case hex digits make a hashed name. The two icons below are near misses:
    // sixteen digits in upper case, and only eleven digits.
    dir.Write("web/veltrano.0123456789abcdef.wasm", wasm);
    dir.Write("web/icon.0123456789ABCDEF.png", "upper case: not a hash");
    dir.Write("web/icon.0123456789a.png", "too short for a hash");
    dir.Write("web/notes.txt", "not a page file");
    dir.Write("web/.hidden.js", "hidden");
    dir.Write("web/CMakeFiles/inner.js", "inner");
    dir.Write("web/sw.js", "self.onfetch = null;");
    dir.Write("outside.js", "outside");
    fs::create_symlink(dir / "outside.js", dir / "web/link.js");
    // Puts veltrano.wasm.gz beside the original, which -k keeps. It is the only file here with a
    // compressed copy. With -n no name or time is stored in it.
    ASSERT_EQ(std::system(("gzip -9 -n -k " + dir / "web/veltrano.wasm").c_str()), 0);
    wasm_ = wasm;
  }
  ScratchDir dir{"web-serving"};
  std::string wasm_;
};

TEST_F(WebServing, ServesTheBuildAtTheTopAndOnlyItsFiles) {
  ContentServerProcess server(dir / "content", dir / "logs.db", {"--web", dir / "web"});
  ASSERT_TRUE(server.Ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* path;
    long status;
    const char* type;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/veltrano.html", 200, "text/html; charset=utf-8"},
      {"/veltrano.js", 200, "text/javascript; charset=utf-8"},
      {"/veltrano.wasm", 200, "application/wasm"},
      {"/veltrano.data", 200, "application/octet-stream"},
      {"/manifest.webmanifest", 200, "application/manifest+json"},
      {"/android/veltrano/data/links.dat", 200, "text/plain; charset=utf-8"},
      {"/notes.txt", 404, nullptr},  // no type a page needs
      {"/.hidden.js", 404, nullptr},
      {"/CMakeFiles/inner.js", 404, nullptr},  // only the folder's own files
      {"/link.js", 404, nullptr},              // no links out of the folder
      {"/%2e%2e/outside.js", 404, nullptr},
      {"/../outside.js", 404, nullptr},
      {"/missing.js", 404, nullptr},
  };
  // `ok` is asserted first so that a dead server is not mistaken for a refusal. Rows with a null
  // type check the status alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer a = Get(base + c.path, false);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.status, c.status);
    if (c.type) {
      EXPECT_EQ(a.type, c.type);
    }
  }
  // The compressed copy goes only to a client that accepts it, and decodes to the file.
  const Answer plain = Get(base + "/veltrano.wasm", false);
  EXPECT_EQ(plain.encoding, "");
  EXPECT_EQ(plain.body, wasm_);
  const Answer zipped = Get(base + "/veltrano.wasm", true);
  // The header shows that the compressed copy was sent, and the decoded body shows that it matches
  // the file.
  EXPECT_EQ(zipped.encoding, "gzip");
  EXPECT_EQ(zipped.body, wasm_);
  // The maker's page stays where the application opens it.
  const Answer maker = Get(base + "/vtr", false);
  EXPECT_EQ(maker.status, 200);
  EXPECT_EQ(maker.body, "<p>maker</p>");
  // Without --web the top of the site stays empty.
  ContentServerProcess bare(dir / "content", dir / "logs2.db");
  ASSERT_TRUE(bare.Ok());
  EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(bare.Port()) + "/veltrano.html", false).status,
            404);
}

// Hashed names are kept by the browser for good; the other files are asked again, and
// answered 304 without a body while they are unchanged (the gzip copy has its own tag).
TEST_F(WebServing, HashedNamesAreImmutableAndTheRestRevalidates) {
  ContentServerProcess server(dir / "content", dir / "logs.db", {"--web", dir / "web"});
  ASSERT_TRUE(server.Ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* path;
    bool immutable;
  } cases[] = {
      {"/veltrano.0123456789abcdef.wasm", true},
      {"/veltrano.html", false},
      {"/veltrano.wasm", false},
      {"/sw.js", false},
      {"/icon.0123456789ABCDEF.png", false},
      {"/icon.0123456789a.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both ways of asking must give the same caching rules, also for files that have no compressed
    // copy.
    for (const bool gzip : {false, true}) {
      const Answer a = Get(base + c.path, gzip);
      ASSERT_EQ(a.status, 200);
      if (c.immutable) {
        // 31536000 seconds is 365 days.
        EXPECT_EQ(a.cache, "public, max-age=31536000, immutable");
        continue;
      }
      EXPECT_EQ(a.cache, "no-cache");
      ASSERT_FALSE(a.etag.empty());
      const Answer again = Get(base + c.path, gzip, "", a.etag);
      EXPECT_EQ(again.status, 304);
      EXPECT_EQ(again.body, "");
      EXPECT_EQ(again.etag, a.etag);
      // If-None-Match may hold a list and compares weakly, so a tag "abc" must also match when
      // sent as "other", W/"abc". Putting W/ in front relies on the server sending its tag without
      // that prefix.
      EXPECT_EQ(Get(base + c.path, gzip, "", "\"other\", W/" + a.etag).status, 304);
      EXPECT_EQ(Get(base + c.path, gzip, "", "\"other\"").status, 200);
    }
  }
  // The compressed copy and the file are different bodies, so their tags differ.
  EXPECT_NE(Get(base + "/veltrano.wasm", true).etag, Get(base + "/veltrano.wasm", false).etag);
  // A rewritten page has a new tag: the old one gets the whole page.
  const std::string old_tag = Get(base + "/veltrano.html", false).etag;
  // The server keeps running during the rewrite, so it has to notice the change by itself. The new
  // text also differs in length, 35 bytes against 26.
  dir.Write("web/veltrano.html", "<!doctype html><p>page, rebuilt</p>");
  const Answer rebuilt = Get(base + "/veltrano.html", false, "", old_tag);
  EXPECT_EQ(rebuilt.status, 200);
  EXPECT_EQ(rebuilt.body, "<!doctype html><p>page, rebuilt</p>");
}

// A self-signed certificate for 127.0.0.1 and its key in `dir`; false when openssl failed.
bool MakeCertificate(const ScratchDir& dir, std::string* cert, std::string* key) {
  *cert = dir / "cert.pem";
  *key = dir / "key.pem";
  // -nodes leaves the key without a passphrase, so nothing has to be typed when it is loaded. The
  // subjectAltName entry is there because the tests connect by IP address, and that is what the
  // client checks the address against.
  return std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                      *key + " -out " + *cert + " 2>/dev/null")
                         .c_str()) == 0;
}

TEST_F(WebServing, HttpsWithTheGivenCertificate) {
  std::string cert, key;
  ASSERT_TRUE(MakeCertificate(dir, &cert, &key));
  ContentServerProcess server(dir / "content", dir / "logs.db",
                              {"--web", dir / "web", "--tls-cert", cert, "--tls-key", key});
  ASSERT_TRUE(server.Ok());
  const std::string port = std::to_string(server.Port());
  // The certificate signed itself, so it also serves as the authority file.
  const Answer page = Get("https://127.0.0.1:" + port + "/", false, cert);
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><p>page</p>");
  EXPECT_EQ(Get("https://127.0.0.1:" + port + "/android/veltrano/data/links.dat", false, cert).body,
            "links\n");
  // Plain HTTP on the TLS port gets no page.
  const Answer plain = Get("http://127.0.0.1:" + port + "/", false);
  // Either outcome will do: a broken transfer, or an answer with a status other than 200.
  EXPECT_FALSE(plain.ok && plain.status == 200);

  // Only TLS 1.2 and 1.3, and only forward-secret AEAD suites.
  const struct {
    const char* options;
    bool agreed;
  } handshakes[] = {
      {"-tls1_3", true},
      {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
      {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
      {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", false},  // CBC
      {"-tls1_2 -cipher AES128-GCM-SHA256", false},        // no forward secrecy
      {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
      {"-tls1 -cipher DEFAULT@SECLEVEL=0", false},
  };
  // SECLEVEL=0 in the old-protocol rows lets the client offer those versions, so that its own
  // policy is not what refuses them. -cipher governs TLS 1.2 and below, which is why the 1.3 row
  // has none.
  for (const auto& h : handshakes) {
    SCOPED_TRACE(h.options);
    // With empty input s_client ends once the handshake is over, and its exit code tells whether
    // one was agreed. It does not fail on an unverified certificate by default, so the self-signed
    // one does not affect the result.
    const int rc = std::system(("openssl s_client -connect 127.0.0.1:" + port + " " + h.options +
                                " </dev/null >/dev/null 2>&1")
                                   .c_str());
    EXPECT_EQ(rc == 0, h.agreed);
  }
}

// --tls-listen: HTTPS on a second port, the first staying plain; a page served over plain
// HTTP asks the first for the second's port.
TEST_F(WebServing, HttpsBesidePlainHttpNamesItsPort) {
  std::string cert, key;
  ASSERT_TRUE(MakeCertificate(dir, &cert, &key));
  // Port 0 lets the system pick a free port for the TLS listener, so the test can learn the number
  // only from the JSON answer.
  ContentServerProcess server(
      dir / "content", dir / "logs.db",
      {"--web", dir / "web", "--tls-listen", "127.0.0.1:0", "--tls-cert", cert, "--tls-key", key});
  ASSERT_TRUE(server.Ok());
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(Get(plain + "/", false).body, "<!doctype html><p>page</p>");
  const Answer named = Get(plain + "/veltrano-https.json", false);
  ASSERT_EQ(named.status, 200);
  EXPECT_EQ(named.type, "application/json");
  const auto colon = named.body.find(':');
  // Checks that the body starts with the exact prefix, which also guarantees that `colon` is
  // valid, at index 7, before it is used.
  ASSERT_EQ(named.body.rfind("{\"port\":", 0), 0u) << named.body;
  // atoi stops at the first character that is not a digit, so {"port":8443} gives 8443. Without
  // digits it gives 0, which the next check rejects.
  const int port = std::atoi(named.body.c_str() + colon + 1);
  ASSERT_GT(port, 0);
  EXPECT_NE(port, server.Port());
  const std::string secure = "https://127.0.0.1:" + std::to_string(port);
  const Answer page = Get(secure + "/", false, cert);
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.body, "<!doctype html><p>page</p>");
  EXPECT_EQ(Get(secure + "/android/veltrano/data/links.dat", false, cert).body, "links\n");
  EXPECT_EQ(Get(secure + "/veltrano-https.json", false, cert).status, 200);

  // A server with one listener names none.
  ContentServerProcess one(dir / "content", dir / "logs2.db", {"--web", dir / "web"});
  ASSERT_TRUE(one.Ok());
  EXPECT_EQ(
      Get("http://127.0.0.1:" + std::to_string(one.Port()) + "/veltrano-https.json", false).status,
      404);
}

// Covers a missing web folder, a certificate or key without its partner, a pair of files that do
// not exist, a TLS listener without a certificate, and a listen address without a port.
TEST(WebServingOptions, BadCombinationsExitWithTwoAndOneMessage) {
  ScratchDir dir("web-serving-options");
  // Makes the content root exist, so that it is not the cause of the error, and doubles as an
  // existing file to name in the TLS options.
  dir.Write("content/x", "x");
  const std::string bin = testing_support::ContentServerBin();
  const std::vector<std::vector<std::string>> bad = {
      {"--web", dir / "missing"},
      {"--tls-cert", dir / "content/x"},
      {"--tls-key", dir / "content/x"},
      {"--tls-cert", dir / "none.pem", "--tls-key", dir / "none.pem"},
      {"--tls-listen", "127.0.0.1:0"},
      {"--tls-listen", "127.0.0.1", "--tls-cert", dir / "content/x", "--tls-key",
       dir / "content/x"},
  };
  for (const auto& extra : bad) {
    std::vector<std::string> args = {bin,        "--root",   dir / "content", "--db",
                                     dir / "db", "--listen", "127.0.0.1:0"};
    // The base arguments stay the same in each round, so the added options are what must cause the
    // exit.
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = RunProcess(args);
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    EXPECT_EQ(r.exit_code, 2);
    // Counting line ends shows that exactly one line was printed: silence, a second message or a
    // usage text would fail.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
