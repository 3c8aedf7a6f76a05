// The server's socket under what clients may do to it: die in the middle of a transaction, come
// twenty at once, send what is no request, come too many, or come as another user. None of it
// stops the server, leaves the bus mid-transaction or touches another client's transaction.
#include "i2cdev/server.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "i2cdev/adapter.h"
#include "i2cdev/client.h"
#include "i2cdev/protocol.h"
#include "tolvik/sim/board.h"
#include "tolvik/sim/open.h"
#include "tolvik/wire/monitor.h"

namespace i2cdev {
namespace {

// A client as the door is one, that can also send what no door would.
class Connection {
 public:
  explicit Connection(const std::string& path) {
    Hello hello;
    fd_ = Connect(path, hello);
    if (fd_ < 0) {
      error_ = errno;
    } else {
      hello_ = hello;
    }
  }
  ~Connection() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // errno of a connection refused: EACCES by the folder or the server, EBUSY when it is full.
  int error() const { return error_; }
  const std::optional<Hello>& hello() const { return hello_; }

  bool Send(std::span<const uint8_t> bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool Receive(uint16_t& kind, std::vector<uint8_t>& body) {
    Header header;
    if (!ReceiveAll(&header, sizeof header)) return false;
    kind = header.kind;
    body.resize(header.length);
    return ReceiveAll(body.data(), body.size());
  }
  std::optional<Reply> Ask(const Request& request) {
    const Reply reply = Exchange(fd_, request);
    if (reply.result == -ENODEV) return std::nullopt;
    return reply;
  }
  // Whether the server has closed this connection.
  bool Closed() {
    uint8_t byte = 0;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  bool ReceiveAll(void* into, size_t length) {
    auto* bytes = static_cast<uint8_t*>(into);
    for (size_t got = 0; got < length;) {
      const ssize_t n = ::recv(fd_, bytes + got, length - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
  int error_ = 0;
  std::optional<Hello> hello_;
};

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    tolvik::sim::BoardOptions options;
    std::vector<uint8_t> contents(4096);
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7 + 3);
    options.devices = {{"expander", 0x20}, {"24c32", 0x50, contents}};
    contents_ = contents;
    board_ = std::make_shared<tolvik::sim::Board>(options);
    bus_ = std::make_unique<tolvik::Bus>(tolvik::sim::Open(board_).value());
    adapter_ = std::make_unique<Adapter>(*bus_);
    char dir[] = "/tmp/tolvik-i2cd-test.XXXXXX";
    base_ = ::mkdtemp(dir);
    directory_ = base_ + "/sock";
    auto listened = Server::Listen(*adapter_, {directory_, 3});
    if (auto* problem = std::get_if<std::string>(&listened)) ADD_FAILURE() << *problem;
    server_ = std::move(std::get<std::unique_ptr<Server>>(listened));
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] {
      const int until[] = {stop_};
      server_->Serve(until);
    });
  }
  ~ServerTest() override {
    Stop();
    std::filesystem::remove_all(base_);
  }
  // The board is the server's until it has stopped serving.
  void Stop() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    EXPECT_EQ(::write(stop_, &one, sizeof one), 8);
    thread_.join();
    ::close(stop_);
  }
  // A good client's request, answered right: the server serves on.
  void ExpectServed() {
    Connection good(server_->path());
    ASSERT_TRUE(good.hello());
    EXPECT_EQ(good.hello()->refusal, 0);
    EXPECT_EQ(good.hello()->bus, 3u);
    EXPECT_EQ(good.hello()->functionality, kFunctionality);
    const std::optional<Reply> reply = good.Ask(TransferRequest{{ReadAt(0x123, 2)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 1);
  }
  static tolvik::Message ReadAt(uint16_t at, size_t) {
    return tolvik::Message::Write(0x50, {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)});
  }
  static TransferRequest Read(uint16_t at, size_t length) {
    return TransferRequest{{ReadAt(at, length), tolvik::Message::Read(0x50, length)}};
  }

  std::vector<uint8_t> contents_;
  std::shared_ptr<tolvik::sim::Board> board_;
  std::unique_ptr<tolvik::Bus> bus_;
  std::unique_ptr<Adapter> adapter_;
  std::string base_;
  std::string directory_;
  std::unique_ptr<Server> server_;
  int stop_ = -1;
  std::thread thread_;
};

TEST_F(ServerTest, AClientKilledAfterItsRequestLeavesTheTransactionWholeOnTheWire) {
  const std::vector<uint8_t> request = EncodeRequest(Read(0, 8192));
  const pid_t child = ::fork();
  if (child == 0) {
    Connection doomed(server_->path());
    doomed.Send(request);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ExpectServed();
  Stop();
  const auto& wire = board_->monitor().transactions();
  ASSERT_GE(wire.size(), 2u);
  // Its write of the address, then the read of all 8192 bytes, the last not acknowledged, and
  // the STOP; then the good client's own.
  const auto read =
      std::find_if(wire.begin(), wire.end(), [](const auto& t) { return t.bytes.size() == 8193; });
  ASSERT_NE(read, wire.end());
  EXPECT_TRUE(read->stopped);
  EXPECT_FALSE(read->acked.back());
  EXPECT_TRUE(board_->monitor().violations().empty());
}

TEST_F(ServerTest, TwentyClientsAtOnceEachGetTheirOwnBytesAndNoTransactionIsCutIntoAnother) {
  constexpr int kClients = 20;
  constexpr int kEach = 100;
  std::vector<std::thread> clients;
  std::vector<int> wrong(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Connection connection(server_->path());
      for (int i = 0; i < kEach; ++i) {
        const auto at = static_cast<uint16_t>((c * kEach + i) * 2 % 4000);
        const std::optional<Reply> reply = connection.Ask(Read(at, 3));
        const std::vector<uint8_t> expected{3, 0, contents_[at], contents_[at + 1u],
                                            contents_[at + 2u]};
        if (!reply || reply->result != 2 || reply->data != expected) ++wrong[c];
      }
    });
  }
  for (std::thread& t : clients) t.join();
  Stop();
  EXPECT_EQ(wrong, std::vector<int>(kClients, 0));
  // Every request two pieces one after the other: the address written, cut off by the repeated
  // START, and the read to its STOP, its bytes those at that address.
  const auto& wire = board_->monitor().transactions();
  ASSERT_EQ(wire.size(), 2u * kClients * kEach);
  for (size_t i = 0; i < wire.size(); i += 2) {
    ASSERT_EQ(wire[i].bytes.size(), 3u);
    EXPECT_EQ(wire[i].bytes[0], 0xA0);
    EXPECT_FALSE(wire[i].stopped);
    const size_t at = wire[i].bytes[1] * 256u + wire[i].bytes[2];
    ASSERT_EQ(wire[i + 1].bytes.size(), 4u);
    EXPECT_EQ(wire[i + 1].bytes[0], 0xA1);
    EXPECT_TRUE(wire[i + 1].stopped);
    EXPECT_EQ(std::vector<uint8_t>(wire[i + 1].bytes.begin() + 1, wire[i + 1].bytes.end()),
              std::vector<uint8_t>(contents_.begin() + static_cast<ptrdiff_t>(at),
                                   contents_.begin() + static_cast<ptrdiff_t>(at + 3)));
  }
}

TEST_F(ServerTest, WhatIsNoRequestIsRefusedOrCutOffAndNothingReachesTheBus) {
  {
    // A body that does not add up, and a kind there is none of: refused, the connection kept.
    Connection confused(server_->path());
    std::vector<uint8_t> body = {5, 0, 0, 0, 1, 2};
    confused.Send(Frame(Kind::kTransfer, body));
    uint16_t kind = 0;
    std::vector<uint8_t> reply;
    ASSERT_TRUE(confused.Receive(kind, reply));
    EXPECT_EQ(DecodeReply(SettingRequest{}, reply)->result, -EINVAL);
    confused.Send(Frame(static_cast<Kind>(77), {}));
    ASSERT_TRUE(confused.Receive(kind, reply));
    EXPECT_EQ(DecodeReply(SettingRequest{}, reply)->result, -EINVAL);
    // A header no frame may have: nothing after it can be trusted, so the connection goes.
    const uint32_t huge[2] = {0xFFFFFFF0u, 2};
    confused.Send(std::span(reinterpret_cast<const uint8_t*>(huge), sizeof huge));
    EXPECT_TRUE(confused.Closed());
  }
  {
    // Half a request, and then gone.
    Connection truncated(server_->path());
    const std::vector<uint8_t> request = EncodeRequest(Read(0, 4));
    truncated.Send(std::span(request).first(request.size() - 3));
  }
  {
    // More connections than the server keeps: the ones beyond are told it is busy.
    std::vector<std::unique_ptr<Connection>> flood;
    for (size_t i = 0; i < kMaxClients + 5; ++i) {
      flood.push_back(std::make_unique<Connection>(server_->path()));
    }
    size_t refused = 0;
    for (const auto& c : flood) refused += c->error() == EBUSY;
    EXPECT_EQ(refused, 5u);
  }
  // The flood's connections go as the server hears them close.
  for (int tries = 0; tries < 500; ++tries) {
    Connection probe(server_->path());
    if (probe.hello()) break;
    ::usleep(10000);
  }
  ExpectServed();
  Stop();
  EXPECT_EQ(board_->monitor().transactions().size(), 1u) << "only the good client's request";
}

TEST_F(ServerTest, AnotherUserIsKeptOutByTheFolderAndRefusedShouldTheSocketBeOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
  struct stat st {};
  ASSERT_EQ(::stat(directory_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(server_->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // What another user meets: 0 refused by the server, 1 kept out by the folder, 2 neither.
  const auto as_nobody = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      // The folder keeps a stranger from the socket itself; the server refuses one that reaches
      // it, after the connection is made.
      Connection stranger(server_->path());
      if (stranger.error() != EACCES) ::_exit(2);
      ::_exit(::access(server_->path().c_str(), F_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(as_nobody(), 1);
  // Opened up by mistake, the socket still serves its owner alone.
  ::chmod(base_.c_str(), 0755);
  ::chmod(directory_.c_str(), 0755);
  ::chmod(server_->path().c_str(), 0666);
  EXPECT_EQ(as_nobody(), 0);
  ExpectServed();
}

TEST(ServerPlaceTest, AFolderOpenToOthersOrABusTakenIsRefused) {
  auto board = std::make_shared<tolvik::sim::Board>();
  tolvik::Bus bus = tolvik::sim::Open(board).value();
  Adapter adapter(bus);
  char dir[] = "/tmp/tolvik-i2cd-test.XXXXXX";
  const std::string base = ::mkdtemp(dir);
  ::chmod(base.c_str(), 0755);
  auto open = Server::Listen(adapter, {base, std::nullopt});
  ASSERT_TRUE(std::holds_alternative<std::string>(open));
  EXPECT_NE(std::get<std::string>(open).find("open to others (mode 0755)"), std::string::npos);
  ::chmod(base.c_str(), 0700);
  {
    auto first = Server::Listen(adapter, {base, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Server>>(first));
    // The lowest free number: the first server's is taken.
    auto second = Server::Listen(adapter, {base, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Server>>(second));
    EXPECT_EQ(std::get<std::unique_ptr<Server>>(second)->bus(),
              std::get<std::unique_ptr<Server>>(first)->bus() + 1);
    auto again = Server::Listen(adapter, {base, std::get<std::unique_ptr<Server>>(first)->bus()});
    ASSERT_TRUE(std::holds_alternative<std::string>(again));
    EXPECT_NE(std::get<std::string>(again).find("is served already"), std::string::npos);
  }
  // Both gone, their sockets with them.
  EXPECT_TRUE(std::filesystem::is_empty(base));
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace i2cdev
