// vexlume-studio's API over HTTP on the loopback address: the same files as vexlume-fit, refusals in
// vexlume-fit's words, the refusals that keep the server to this machine's browser, the bound on fits
// at once, and hostile uploads that leave the server serving.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "studio/studio_json.h"
#include "studio/studio_server.h"
#include "support/memory_files.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as no bytes
// rather than as an error, so a wrong path shows only in the checks that follow.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

const fs::path kExamples = fs::path(VEXLUME_SOURCE_DIR) / "examples";

// A studio serving on a free loopback port for the length of a test.
class Studio {
 public:
  // Port 0 asks the system for a free port, so tests running side by side do not collide. Bind
  // comes before the thread starts: Port_ is then known, and the socket bound, before a test can
  // ask for either.
  explicit Studio(StudioLimits limits = {}) : Server_(limits) {
    Port_ = Server_.Bind("127.0.0.1", 0);
    Serving_ = std::thread([this] { Server_.Serve(); });
  }
  // Stop makes Serve return, and only then can the join finish. Without the join, destroying a
  // thread that is still joinable would end the whole test program.
  ~Studio() {
    Server_.Stop();
    Serving_.join();
  }
  int Port() const { return Port_; }
  // Each call makes a client of its own, so threads can send at once without sharing a connection.
  // The read timeout is long because an answer that is not streamed comes only after the search is
  // over.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", Port_);
    client.set_read_timeout(120, 0);
    return client;
  }
  // The query goes into the URL as it stands, so callers escape it themselves: a # is written %23.
  // The result is empty when no answer came at all, which is why tests assert it before they read
  // its status.
  httplib::Result Fit(const Bytes& picture, const std::string& query) const {
    return Client().Post(("/api/fit?" + query).c_str(), reinterpret_cast<const char*>(picture.data()),
                         picture.size(), "application/octet-stream");
  }
  // A fit of the picture the server keeps under `id`: no body.
  httplib::Result FitKept(const std::string& id, const std::string& query) const {
    return Client().Post(("/api/fit?id=" + id + "&" + query).c_str(), "", 0, "application/octet-stream");
  }

 private:
  StudioServer Server_;
  int Port_ = 0;
  // Runs Serve on Server_ through the captured `this`, so it has to be joined while Server_ still
  // exists; the destructor's body does that before any member is destroyed.
  std::thread Serving_;
};

// The value of "key" in a flat JSON object: a string's content or a number as written.
std::string JsonField(const std::string& json, const std::string& key) {
  // The quotes and the colon keep a value that merely equals the key from matching. The first
  // match wins, and a missing key gives the same empty string as an empty value.
  const std::string marker = "\"" + key + "\":";
  const size_t at = json.find(marker);
  if (at == std::string::npos) return {};
  size_t start = at + marker.size();
  if (json[start] == '"') {
    std::string value;
    for (size_t i = start + 1; i < json.size() && json[i] != '"'; ++i) {
      if (json[i] == '\\') ++i;
      value += json[i];
    }
    return value;
  }
  // A value that is not a string runs to the next comma or closing bracket: from {"a":12,"b":3},
  // "a" gives 12 and "b" gives 3.
  const size_t end = json.find_first_of(",}]", start);
  return json.substr(start, end - start);
}

// Text that is not Base64 comes back as no bytes, so a damaged field fails in the caller's
// comparison with the expected file and not here.
Bytes FileOf(const std::string& json, const std::string& key) {
  const auto bytes = Base64Decode(JsonField(json, key));
  return bytes ? *bytes : Bytes{};
}

// Each case is fitted three times over HTTP, once from an upload and twice from kept bytes, and
// once by the command-line program on files in memory. All three answers must carry the same six
// files and the same report as that run.
TEST(StudioApi, TheFilesAreThoseOfVexlumeFitWithTheSameOptions) {
  struct Case {
    std::string Picture;
    std::string Query;
    std::vector<std::string> Options;
  };
  // Query and options must say the same thing in each row. An option without a value, such as
  // --crop, is written crop=1 in a query, and %23 stands for the # that would otherwise begin the
  // URL's fragment.
  const Case cases[] = {
      {"meadow.png", "", {}},
      {"meadow.png", "width=192&dither=ordered&registers=4&lines=100", {"--width", "192", "--dither=ordered", "--registers", "4", "--lines", "100"}},
      {"sunset.bmp", "one-bit=1&crop=1", {"--one-bit", "--crop"}},
      {"meadow.png", "crop-rect=100,50,300,200&effort=2&seed=7", {"--crop-rect", "100,50,300,200", "--effort", "2", "--seed", "7"}},
      {"meadow.png", "scale=fit&gravity=top-left&background=%2300ff80&dither=stucki&dither-strength=70&brightness=120&gamma=1.5&distance=3",
       {"--scale", "fit", "--gravity", "top-left", "--background", "#00ff80", "--dither", "stucki", "--dither-strength",
        "70", "--brightness", "120", "--gamma", "1.5", "--distance", "3"}},
      {"sunset.bmp", "one-bit=1&background=200&contrast=150&saturation=50&no-orient=1",
       {"--one-bit", "--background", "200", "--contrast", "150", "--saturation", "50", "--no-orient"}},
  };
  // One studio serves all the cases, because later cases ask for ids that earlier ones were given.
  Studio studio;
  // The id each picture's first upload was answered with: the later cases fit the kept bytes too,
  // framed otherwise the first time and as before the second.
  std::map<std::string, std::string> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Picture + "?" + c.Query);
    const Bytes picture = ReadBytes(kExamples / c.Picture);
    const std::string query = "name=" + c.Picture + "&" + c.Query;
    std::vector<httplib::Result> answers;
    answers.push_back(studio.Fit(picture, query));
    ASSERT_TRUE(answers[0]);
    ASSERT_EQ(answers[0]->status, 200) << answers[0]->body;
    const std::string id = JsonField(answers[0]->body, "id");
    EXPECT_EQ(id.size(), 32u);
    // Only a picture's first id is remembered. The second meadow case therefore fits bytes that
    // were uploaded with no options, which shows that a kept picture takes on the options of the
    // new request and not those it came with.
    if (!kept.count(c.Picture)) kept[c.Picture] = id;
    for (int again = 0; again < 2; ++again) {
      answers.push_back(studio.FitKept(kept[c.Picture], query));
      ASSERT_TRUE(answers.back());
      ASSERT_EQ(answers.back()->status, 200) << answers.back()->body;
    }

    MemoryFileSystem files;
    files.Files[c.Picture] = picture;
    // Every output that can be named is named, so that each file in the answer has a counterpart
    // to compare; out.col and out.inv are written beside out.mic without being asked for.
    std::vector<std::string> arguments = {c.Picture, "out.mic", "--preview", "view.png", "--picture", "p.png", "--map", "m.png"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const RunResult fit = RunFitterOn(files, arguments);
    ASSERT_EQ(fit.ExitStatus, 0) << fit.Err;
    for (const httplib::Result& answer : answers) {
    EXPECT_EQ(FileOf(answer->body, "mic"), files.Files["out.mic"]);
    EXPECT_EQ(FileOf(answer->body, "col"), files.Files["out.col"]);
    EXPECT_EQ(FileOf(answer->body, "inv"), files.Files["out.inv"]);
    EXPECT_EQ(FileOf(answer->body, "preview"), files.Files["view.png"]);
    EXPECT_EQ(FileOf(answer->body, "picture"), files.Files["p.png"]);
    EXPECT_EQ(FileOf(answer->body, "map"), files.Files["m.png"]);
    // The report is the program's standard output, line for line.
    std::string report;
    const size_t at = answer->body.find("\"report\":[");
    ASSERT_NE(at, std::string::npos);
    // The text starts 10 characters on, past "report":[ itself. Quotes are dropped and a comma
    // right after a quote becomes a line break, so ["a","b, c"] gives a, a line break, then b, c.
    // The scan ends at the first ], so no report line may contain one.
    for (size_t i = at + 10; answer->body[i] != ']'; ++i)
      if (answer->body[i] == ',' && answer->body[i - 1] == '"') report += '\n';
      else if (answer->body[i] != '"') report += answer->body[i];
    EXPECT_EQ(report + "\n", fit.Out);
    }
  }
}

TEST(StudioApi, AKeptPictureIsNamedByItsIdAloneAndOnlyWhileKept) {
  // With room for two pictures, two further uploads are enough to push the first one out.
  Studio studio({.KeptPictures = 2});
  const Bytes meadow = ReadBytes(kExamples / "meadow.png"), sunset = ReadBytes(kExamples / "sunset.bmp");
  const auto first = studio.Fit(meadow, "name=meadow.png&lines=40");
  ASSERT_TRUE(first);
  const std::string id = JsonField(first->body, "id");
  struct Case {
    std::string What;
    // A function and not a finished answer, because the requests depend on their order: each has
    // to be sent at its turn in the loop, the one that expects the id to be kept before the one
    // that pushes it out.
    std::function<httplib::Result()> Request;
    int Status;
    std::string Kind;
  };
  const Case cases[] = {
      {"an id never given", [&] { return studio.FitKept("0123456789abcdef0123456789abcdef", "lines=40"); }, 404,
       "UnknownPicture"},
      {"an id and a body both",
       [&] { return studio.Fit(meadow, "id=" + id + "&name=meadow.png&lines=40"); }, 400, "UsageError"},
      {"the id, still kept", [&] { return studio.FitKept(id, "name=meadow.png&lines=40"); }, 200, ""},
      // Two other pictures sent since: the one least lately used is given up.
      {"the id, after two other uploads",
       [&] {
         // The same bytes sent twice count as two pictures, each with its own id, so together they
         // fill both places.
         studio.Fit(sunset, "name=sunset.bmp&lines=40");
         studio.Fit(sunset, "name=sunset.bmp&lines=40");
         return studio.FitKept(id, "name=meadow.png&lines=40");
       },
       404, "UnknownPicture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const auto answer = c.Request();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.Status) << answer->body;
    if (!c.Kind.empty()) {
      EXPECT_EQ(JsonField(answer->body, "kind"), c.Kind);
    }
  }
  // A broken upload is kept by no id.
  const auto broken = studio.Fit(Bytes{'n', 'o'}, "name=broken.png");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 422);
  EXPECT_EQ(JsonField(broken->body, "id"), "");
}

// The streamed body holds one JSON object a line, told apart by "type". The client gathers the
// whole body first, so this checks what is sent and in which order, not when it arrives.
TEST(StudioApi, AStreamedFitReportsProgressAndBetterPicturesAndEndsWithTheSameFiles) {
  Studio studio;
  const Bytes picture = ReadBytes(kExamples / "meadow.png");
  const auto plain = studio.Fit(picture, "name=meadow.png&effort=3&lines=120");
  const auto streamed = studio.Fit(picture, "name=meadow.png&effort=3&lines=120&stream=1");
  ASSERT_TRUE(plain && streamed);
  ASSERT_EQ(streamed->status, 200);
  std::istringstream lines(streamed->body);
  std::string line, last;
  int progress = 0, better = 0;
  while (std::getline(lines, line)) {
    if (JsonField(line, "type") == "progress") ++progress;
    if (JsonField(line, "type") == "better") {
      ++better;
      const Bytes png = FileOf(line, "preview");
      EXPECT_FALSE(FileOf(line, "mic").empty());
      // A PNG file opens with a signature of eight bytes, of which the second to fourth are the
      // letters PNG.
      ASSERT_GE(png.size(), 8u);
      EXPECT_EQ(png[1], 'P');
    }
    // Ends up as the final line, which has to be the result: nothing may follow it in the stream.
    last = line;
  }
  EXPECT_GT(progress, 1);
  EXPECT_GE(better, 1);
  EXPECT_EQ(JsonField(last, "type"), "result");
  // Streaming must not alter the search: the same picture and options give the same bytes with or
  // without it.
  EXPECT_EQ(FileOf(last, "mic"), FileOf(plain->body, "mic"));
  EXPECT_EQ(FileOf(last, "preview"), FileOf(plain->body, "preview"));
}

// The picture itself is good in every case, so the refusal can come only from the option. The
// server answers 400 where the program exits with status 2.
TEST(StudioApi, OptionsItCannotUseAreRefusedInVexlumeFitsWords) {
  struct Case {
    std::string Query;
    std::vector<std::string> Options;  // the same on vexlume-fit's command line
  };
  const Case cases[] = {
      {"width=193", {"--width=193"}},
      {"effort=0", {"--effort=0"}},
      {"crop=yes", {"--crop=yes"}},
      {"no-such-option=1", {"--no-such-option=1"}},
      {"crop-rect=1,2,3", {"--crop-rect", "1,2,3"}},
      {"crop-rect=0,0,641,10", {"--crop-rect", "0,0,641,10"}},
      {"pixel=square", {"--pixel", "square"}},
      {"dither=ordered&dither-strength=50", {"--dither=ordered", "--dither-strength=50"}},
      {"gamma=11", {"--gamma", "11"}},
      {"background=%23GG0000", {"--background", "#GG0000"}},
  };
  Studio studio;
  const Bytes picture = ReadBytes(kExamples / "meadow.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Query);
    const auto answer = studio.Fit(picture, "name=meadow.png&" + c.Query);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    MemoryFileSystem files;
    files.Files["meadow.png"] = picture;
    std::vector<std::string> arguments = {"meadow.png"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const RunResult fit = RunFitterOn(files, arguments);
    EXPECT_EQ(fit.ExitStatus, 2);
    // The error must fill the rest of a line on standard error, from the program's name to the
    // line break, so a message that is cut short or only similar fails.
    EXPECT_NE(fit.Err.find("vexlume-fit: " + JsonField(answer->body, "error") + "\n"), std::string::npos)
        << answer->body << "\n" << fit.Err;
  }
}

TEST(StudioApi, ItReadsNoFileOfTheMachine) {
  Studio studio;
  const Bytes picture = ReadBytes(kExamples / "meadow.png");
  // On the command line -p names a palette file to read, so here it has to be refused. The other
  // two are palettes sent as bytes: AAAA decodes to three bytes only, and a space is no Base64
  // character.
  for (const std::string query : {"p=/etc/passwd", "palette=AAAA", "palette=not%20base64"}) {
    SCOPED_TRACE(query);
    const auto answer = studio.Fit(picture, "name=meadow.png&" + query);
    ASSERT_TRUE(answer);
    EXPECT_GE(answer->status, 400);
    EXPECT_LT(answer->status, 500);
    // On a Unix system the password file has an entry that begins with root:, so finding it in the
    // answer would mean that the file had been read.
    EXPECT_EQ(answer->body.find("root:"), std::string::npos);
  }
  // The name only names: its folder is dropped, and it is never opened.
  const auto named = studio.Fit(picture, "name=/etc/meadow.png&lines=20");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, 200);
}

TEST(StudioApi, APaletteSentAsBytesIsThatOfVexlumeFitsPaletteFile) {
  Bytes palette(768);
  // The values step down by 7 and wrap round: 255, 248, 241 and so on to 3, then 252. Neighbouring
  // bytes differ, so a shifted or shortened palette does not pass for the right one.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(255 - (i * 7) % 256);
  Studio studio;
  const Bytes picture = ReadBytes(kExamples / "sunset.bmp");
  const auto answer = studio.Fit(picture, "name=sunset.bmp&lines=60&palette=" + Base64Encode(palette));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  MemoryFileSystem files;
  files.Files["sunset.bmp"] = picture;
  files.Files["pal.bin"] = palette;
  const RunResult fit = RunFitterOn(files, {"sunset.bmp", "out.mic", "--lines", "60", "-p", "pal.bin"});
  ASSERT_EQ(fit.ExitStatus, 0) << fit.Err;
  EXPECT_EQ(FileOf(answer->body, "mic"), files.Files["out.mic"]);
}

// A socket connected to the studio on this machine's loopback, waiting at most 10 s to send or to
// receive; -1 when it cannot connect.
int ConnectedSocket(int port) {
  const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without these limits a server that does not answer would hang the test; with them send and
  // recv fail, and the callers take that as the end of the exchange. On success the caller owns
  // the socket and closes it.
  timeval timeout{10, 0};
  setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(socketFd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socketFd);
    return -1;
  }
  return socketFd;
}

// A raw request, for what the client library would not send: its status line's code.
int RawStatus(int port, const std::string& request) {
  const int socketFd = ConnectedSocket(port);
  if (socketFd < 0) return -1;
  // MSG_NOSIGNAL turns a write to a closed connection into an error; the signal sent otherwise
  // would end the test program. The count is not checked, since the reply alone decides.
  [[maybe_unused]] const ssize_t sent = send(socketFd, request.data(), request.size(), MSG_NOSIGNAL);
  char reply[64] = {};
  const ssize_t got = recv(socketFd, reply, sizeof reply - 1, 0);
  close(socketFd);
  // "HTTP/1.1 403" is 12 characters long and its code starts at offset 9. Anything shorter holds
  // no full code and counts as no answer.
  if (got < 12) return -1;
  return std::atoi(reply + 9);
}

TEST(StudioApi, RequestsForOtherHostsOrFromOtherPagesAreRefusedWithoutCors) {
  Studio studio;
  const std::string port = std::to_string(studio.Port());
  struct Case {
    std::string Host, Origin;
    int Status;
  };
  // The host must be a loopback name together with this server's own port: a missing port or
  // another one is refused. An origin, when there is one, must be the studio's own page; browsers
  // send "null" for pages without an origin of their own, such as sandboxed frames.
  const Case cases[] = {
      {"127.0.0.1:" + port, "", 200},
      {"localhost:" + port, "http://localhost:" + port, 200},
      {"[::1]:" + port, "", 200},
      {"attacker.example:" + port, "", 403},
      {"127.0.0.1", "", 403},
      {"127.0.0.1:1", "", 403},
      {"127.0.0.1:" + port, "http://attacker.example", 403},
      {"127.0.0.1:" + port, "null", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Host + " " + c.Origin);
    httplib::Client client("127.0.0.1", studio.Port());
    httplib::Headers headers;
    if (!c.Origin.empty()) headers.emplace("Origin", c.Origin);
    if (!c.Host.empty()) headers.emplace("Host", c.Host);
    const auto answer = client.Get("/api/options", headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.Status);
    // Checked on accepted answers as well as refused ones: without these headers a browser keeps
    // the answer from scripts of other origins.
    for (const auto& [name, value] : answer->headers)
      EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name;
  }
  // No Host header at all.
  EXPECT_EQ(RawStatus(studio.Port(), "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"), 403);
}

TEST(StudioApi, APortInUseIsNotSharedWithAnotherServer) {
  Studio studio;
  StudioServer second;
  // Bind answers 0 when it cannot have the port. If both sockets allowed the port to be reused,
  // Linux could let the second bind succeed and share the connections out between the two servers.
  EXPECT_EQ(second.Bind("127.0.0.1", studio.Port()), 0);
}

// What a client sending `head`, then `body` over and over (while the server takes it), is answered:
// the status, whether the connection was closed after it, and how long the answer took.
struct RawAnswer {
  // Stays -1 when there was no connection or when the reply was too short to hold a status code.
  int Status = -1;
  // Set only by an orderly close from the server; a reset connection or the 10 s timeout leaves it
  // false.
  bool Closed = false;
  std::chrono::duration<double> Seconds{};
};

RawAnswer SendRaw(int port, const std::string& head, const std::string& body, size_t bodyRepeats) {
  RawAnswer answer;
  const int socketFd = ConnectedSocket(port);
  if (socketFd < 0) return answer;
  const auto started = std::chrono::steady_clock::now();
  [[maybe_unused]] ssize_t sent = send(socketFd, head.data(), head.size(), MSG_NOSIGNAL);
  // The server stops taking the body once it has refused it: the sending fails then.
  for (size_t i = 0; i < bodyRepeats; ++i)
    if (send(socketFd, body.data(), body.size(), MSG_NOSIGNAL) < 0) break;
  std::string reply;
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(socketFd, buffer, sizeof buffer, 0);
    if (got == 0) answer.Closed = true;
    if (got <= 0) break;
    // The time is taken at the first piece of the reply, so waiting for the close afterwards does
    // not count.
    if (reply.empty()) answer.Seconds = std::chrono::steady_clock::now() - started;
    reply.append(buffer, size_t(got));
  }
  close(socketFd);
  if (reply.size() >= 12) answer.Status = std::atoi(reply.c_str() + 9);
  return answer;
}

TEST(StudioApi, AnUploadOver64MiBIsRefusedAtOnceAndTheConnectionClosed) {
  Studio studio;
  const std::string start = "POST /api/fit?name=a.png HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(studio.Port()) +
                            "\r\nContent-Type: application/octet-stream\r\n";
  // A chunk gives its size in hexadecimal: 100000 is 1,048,576, the number of x's that follow. The
  // chunk of size zero that would end the body is not sent, so an answer can come only from a
  // refusal partway through.
  const std::string megabyteChunk = "100000\r\n" + std::string(size_t{1} << 20, 'x') + "\r\n";
  struct Case {
    std::string What, Head, Body;
    size_t Repeats;
  };
  // The lengths reach from a single byte over the bound to 23 digits, more than 64 bits can hold;
  // that one too must be refused as too large and not wrap round to a small number.
  const Case cases[] = {
      // The length alone: no byte of the body is ever sent.
      {"100 MiB announced", start + "Content-Length: 104857600\r\n\r\n", "", 0},
      {"one byte too many", start + "Content-Length: " + std::to_string(kMaxUploadBytes + 1) + "\r\n\r\n", "", 0},
      {"a length past any number", start + "Content-Length: 99999999999999999999999\r\n\r\n", "", 0},
      {"100 MiB, waiting to be told to go on", start + "Content-Length: 104857600\r\nExpect: 100-continue\r\n\r\n",
       "", 0},
      // No length: refused once past the bound, long before the 100 MiB it would send.
      {"100 MiB in chunks", start + "Transfer-Encoding: chunked\r\n\r\n", megabyteChunk, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const RawAnswer answer = SendRaw(studio.Port(), c.Head, c.Body, c.Repeats);
    EXPECT_EQ(answer.Status, 413);
    // The connection cannot be used again: body bytes still on their way would be read as the
    // start of the next request.
    EXPECT_TRUE(answer.Closed);
    // A hang guard: the body is neither read nor drained first.
    EXPECT_LT(answer.Seconds.count(), 5.0);
  }
  // And the server goes on serving.
  EXPECT_EQ(studio.Client().Get("/api/options")->status, 200);
}

TEST(StudioApi, FitsBeyondTheSlotsWaitAndAreAnswered503AfterTooLong) {
  Studio studio({.FitsAtOnce = 1, .QueueWait = 200ms});
  const Bytes picture = ReadBytes(kExamples / "meadow.png");
  // A long fit holds the one slot while a second waits past its time.
  auto slow = std::async(std::launch::async, [&] { return studio.Fit(picture, "name=meadow.png&effort=10")->status; });
  // Gives the long fit time to take the slot. It must still be running when the second has waited
  // its 200 ms, so about half a second after its own start.
  std::this_thread::sleep_for(300ms);
  const auto refused = studio.Fit(picture, "name=meadow.png&lines=20");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  // Refusing the second fit leaves the one that holds the slot undisturbed.
  EXPECT_EQ(slow.get(), 200);
}

TEST(StudioApi, AFitWhoseClientIsGoneStopsAndFreesItsSlot) {
  // The wait is longer than the 50 s allowed below, so the next fit queues for the slot, and a
  // slot that is not freed fails the test instead of bringing a quick refusal.
  Studio studio({.FitsAtOnce = 1, .QueueWait = 60s});
  const Bytes picture = ReadBytes(kExamples / "meadow.png");
  {
    // A search of minutes, abandoned once it has begun.
    httplib::Client client = studio.Client();
    int seen = 0;
    httplib::Request request;
    request.method = "POST";
    request.path = "/api/fit?name=meadow.png&effort=1000&stream=1";
    request.body.assign(picture.begin(), picture.end());
    request.set_header("Content-Type", "application/octet-stream");
    // Returning false at the third piece makes the client give up. Pieces arrive only once the
    // stream is under way, so the search has begun by then. The outcome of send is ignored, since
    // it is meant to be cut short.
    request.content_receiver = [&](const char*, size_t, uint64_t, uint64_t) { return ++seen < 3; };
    httplib::Response response;
    httplib::Error error;
    client.send(request, response, error);
  }
  const auto started = std::chrono::steady_clock::now();
  const auto next = studio.Fit(picture, "name=meadow.png&lines=20");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  // Well before the abandoned search would have ended: a hang guard, not a speed goal.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 50s);
}

TEST(StudioApi, HostileAndBrokenPicturesGetAnErrorAndTheServerGoesOnServing) {
  std::vector<fs::path> pictures;
  // The project's own damaged and odd pictures, and the shared corpus where the machine has it.
  for (const fs::path& folder : {fs::path(VEXLUME_TEST_DATA) / "fuzz" / "bmp", fs::path(VEXLUME_TEST_DATA) / "fuzz" / "png",
                                fs::path(VEXLUME_TEST_DATA) / "fuzz" / "picture", fs::path(VEXLUME_TEST_DATA) / "formats",
                                fs::path(VEXLUME_CORPUS), fs::path(VEXLUME_HOSTILE_PNG)})
    if (fs::is_directory(folder))
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.file_size() <= kMaxUploadBytes) pictures.push_back(entry.path());
  // Folders that do not exist are passed over silently, so without this check the test could pass
  // having sent nothing.
  ASSERT_GT(pictures.size(), 10u);
  Studio studio;
  // Declared after the studio and so destroyed before it: a future from std::async waits for its
  // task, which keeps the server up until the last client is done.
  std::vector<std::future<void>> clients;
  const size_t clientCount = 8;
  for (size_t k = 0; k < clientCount; ++k)
    clients.push_back(std::async(std::launch::async, [&, k] {
      // The pictures are dealt out in turn: with 20 of them, client 3 takes 3, 11 and 19. No two
      // clients share one, and the list does not change while they run, so no lock is needed.
      for (size_t i = k; i < pictures.size(); i += clientCount) {
        const fs::path& path = pictures[i];
        // Every file as each kind of picture, whatever its name says.
        for (const char* name : {"x.png", "x.bmp", "x.jpg"}) {
          const auto answer = studio.Fit(ReadBytes(path), std::string("name=") + name + "&lines=24&width=128");
          // No answer means that the connection broke. The assertion leaves only this client's
          // function, so the other clients carry on with their share.
          ASSERT_TRUE(answer) << path;
          // A damaged picture may be fitted or refused, but a status of 500 or more fails. That
          // includes 503, so the default limits must let eight clients through without too long a
          // wait.
          EXPECT_TRUE(answer->status == 200 || (answer->status >= 400 && answer->status < 500))
              << path << " as " << name << ": " << answer->status << " " << answer->body;
        }
      }
    }));
  for (auto& client : clients) client.get();
  EXPECT_EQ(studio.Client().Get("/api/options")->status, 200);
}

}  // namespace
}  // namespace vexlume::test
