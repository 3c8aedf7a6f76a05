// The socket front of the bus server: the bus served as bus N over a Unix socket that only its
// owner can reach, each connection one open descriptor of a client, each request handed whole to
// the adapter, one at a time, as the kernel's adapter lock has them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "i2cdev/adapter.h"
#include "i2cdev/protocol.h"

namespace i2cdev {

// At most this many connections at once; one more is refused (EBUSY), never left waiting.
inline constexpr size_t kMaxClients = 256;

class Server {
 public:
  struct Options {
    std::string directory;        // the socket's folder: private, made when missing
    std::optional<uint32_t> bus;  // none: the lowest number free
  };
  // Takes the folder, the bus number and the socket; or says why not.
  static std::variant<std::unique_ptr<Server>, std::string> Listen(Adapter& adapter,
                                                                   const Options& options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Every connection closed, the socket removed, and the folder too if it was made for it and
  // nothing else is in it.
  ~Server();

  uint32_t bus() const { return bus_; }
  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }

  // Serves until one of until's descriptors is readable, between two requests, and returns its
  // index in until; or until go_on, asked after each request, says no: until.size().
  size_t Serve(std::span<const int> until, const std::function<bool()>& go_on = {});

 private:
  struct Client {
    int fd = -1;
    FrameReader in;
    std::vector<uint8_t> out;
    size_t sent = 0;
  };
  Server(Adapter& adapter, std::string directory, bool made_directory);
  void Accept();
  // false: the connection is to be dropped.
  bool Receive(Client& client);
  bool Send(Client& client);
  bool Answer(Client& client, bool& answered);
  void Drop(size_t index);

  Adapter& adapter_;
  std::string directory_;
  bool made_directory_ = false;
  std::string path_;
  uint32_t bus_ = 0;
  int listener_ = -1;
  std::vector<std::unique_ptr<Client>> clients_;
  size_t next_ = 0;  // whose request goes first, in turn
};

}  // namespace i2cdev
