#include "i2cdev/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "i2cdev/place.h"

namespace i2cdev {

namespace {

std::string Why(int error) { return std::strerror(error); }

// The folder the socket lies in: ours alone, or made so. "" when it is, else what is wrong.
std::string TakeDirectory(const std::string& directory, bool& made) {
  made = false;
  struct stat st {};
  if (::lstat(directory.c_str(), &st) != 0) {
    if (errno != ENOENT) return "cannot use the folder " + directory + ": " + Why(errno);
    if (::mkdir(directory.c_str(), 0700) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return "cannot make the folder " + directory + ": " + Why(errno);
    }
    if (::lstat(directory.c_str(), &st) != 0) {
      return "cannot use the folder " + directory + ": " + Why(errno);
    }
  }
  // Whoever else can enter or change it could reach the bus, or put a socket of theirs in its
  // place: a folder of the owner's alone, by its own name, not by a link.
  if (!S_ISDIR(st.st_mode)) return directory + " is not a folder";
  if (st.st_uid != ::geteuid()) return "the folder " + directory + " is not yours";
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the folder " + directory + " is open to others (mode " + mode +
           "); it must be yours alone (chmod 700)";
  }
  return "";
}

bool KernelBus(uint32_t bus) {
  struct stat st {};
  return ::lstat(("/dev/i2c-" + std::to_string(bus)).c_str(), &st) == 0 ||
         ::lstat(("/dev/i2c/" + std::to_string(bus)).c_str(), &st) == 0;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Whether a server answers on path.
bool Live(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  const sockaddr_un address = Address(path);
  const bool live =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
      errno != ECONNREFUSED;
  ::close(fd);
  return live;
}

// A listening socket on path, only its owner able to connect; -1 with errno.
int Bind(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = Address(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The socket of bus on path: -1 with errno EADDRINUSE while a server answers there; a socket
// left by one that ended without removing it is taken over.
int BindBus(const std::string& path) {
  int fd = Bind(path);
  if (fd >= 0 || errno != EADDRINUSE) return fd;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || Live(path)) {
    errno = EADDRINUSE;
    return -1;
  }
  ::unlink(path.c_str());
  return Bind(path);
}

// Sends all of bytes on a socket that is new: the hello fits in its buffer.
void SendNow(int fd, const std::vector<uint8_t>& bytes) {
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

Server::Server(Adapter& adapter, std::string directory, bool made_directory)
    : adapter_(adapter), directory_(std::move(directory)), made_directory_(made_directory) {}

std::variant<std::unique_ptr<Server>, std::string> Server::Listen(Adapter& adapter,
                                                                  const Options& options) {
  bool made = false;
  if (std::string problem = TakeDirectory(options.directory, made); !problem.empty()) {
    return problem;
  }
  std::unique_ptr<Server> server(new Server(adapter, options.directory, made));
  if (SocketPath(options.directory, kMaxBus).size() >= sizeof(sockaddr_un{}.sun_path)) {
    return "the folder " + options.directory + " has too long a name for a socket";
  }
  if (options.bus) {
    if (KernelBus(*options.bus)) {
      return "bus " + std::to_string(*options.bus) + " is the kernel's (/dev/i2c-" +
             std::to_string(*options.bus) + " is there); choose another --bus";
    }
    server->path_ = SocketPath(options.directory, *options.bus);
    server->listener_ = BindBus(server->path_);
    if (server->listener_ < 0) {
      if (errno == EADDRINUSE) {
        return "bus " + std::to_string(*options.bus) + " is served already, at " + server->path_;
      }
      return "cannot listen at " + server->path_ + ": " + Why(errno);
    }
    server->bus_ = *options.bus;
    return server;
  }
  for (uint32_t bus = 0; bus <= kMaxBus; ++bus) {
    if (KernelBus(bus)) continue;
    server->path_ = SocketPath(options.directory, bus);
    server->listener_ = BindBus(server->path_);
    if (server->listener_ >= 0) {
      server->bus_ = bus;
      return server;
    }
    if (errno != EADDRINUSE) return "cannot listen at " + server->path_ + ": " + Why(errno);
  }
  return "no bus number is free";
}

Server::~Server() {
  for (const std::unique_ptr<Client>& client : clients_) ::close(client->fd);
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  if (made_directory_) ::rmdir(directory_.c_str());
}

size_t Server::Serve(std::span<const int> until, const std::function<bool()>& go_on) {
  std::vector<pollfd> polled;
  while (true) {
    polled.clear();
    for (const int fd : until) polled.push_back({fd, POLLIN, 0});
    polled.push_back({listener_, POLLIN, 0});
    bool waiting = false;
    for (const std::unique_ptr<Client>& client : clients_) {
      const bool sending = client->sent < client->out.size();
      polled.push_back({client->fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0});
      // A whole request already read goes on without waiting for more to come.
      waiting = waiting || (!sending && client->in.ready());
    }
    const int ready = ::poll(polled.data(), polled.size(), waiting ? 0 : -1);
    if (ready < 0 && errno != EINTR) return 0;
    for (size_t i = 0; i < until.size(); ++i) {
      if (polled[i].revents != 0) return i;
    }
    if (ready < 0) continue;
    // Each connection's turn: what it has sent is read, and then one request of each is
    // answered, starting one further each time round, so that none can keep the bus to itself.
    const size_t first = until.size() + 1;
    for (size_t i = clients_.size(); i-- > 0;) {
      const short events = polled[first + i].revents;
      Client& client = *clients_[i];
      bool keep = true;
      if (events == 0) continue;
      // A reply still going out is sent on, or fails for a client that has gone.
      if (client.sent < client.out.size()) {
        keep = Send(client);
      } else {
        keep = Receive(client);
      }
      if (!keep) Drop(i);
    }
    const size_t count = clients_.size();
    for (size_t k = 0; k < count && !clients_.empty(); ++k) {
      const size_t i = (next_ + k) % clients_.size();
      if (clients_[i]->sent < clients_[i]->out.size()) continue;
      bool answered = false;
      if (!Answer(*clients_[i], answered)) Drop(i);
      if (answered && go_on && !go_on()) return until.size();
    }
    if (!clients_.empty()) next_ = (next_ + 1) % clients_.size();
    if ((polled[until.size()].revents & POLLIN) != 0) Accept();
  }
}

void Server::Accept() {
  while (true) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // The folder's mode keeps others out; the peer's own user is checked all the same, so that
    // a socket made reachable by mistake still serves its owner alone.
    ucred peer{};
    socklen_t length = sizeof peer;
    Hello hello{0, bus_, kFunctionality};
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      hello.refusal = EACCES;
    } else if (clients_.size() >= kMaxClients) {
      hello.refusal = EBUSY;
    }
    SendNow(fd, EncodeHello(hello));
    if (hello.refusal != 0) {
      ::close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    clients_.push_back(std::move(client));
  }
}

bool Server::Receive(Client& client) {
  // Never more than one request ahead: a client that sends without reading is read no further
  // until its request is answered.
  while (!client.in.ready()) {
    const std::span<uint8_t> room = client.in.Room(64 * 1024);
    const ssize_t n = ::recv(client.fd, room.data(), room.size(), 0);
    if (n > 0) {
      client.in.Took(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // The client is gone: a request it sent whole is still answered, half of one never runs.
    return client.in.ready();
  }
  return true;
}

bool Server::Answer(Client& client, bool& answered) {
  const std::optional<FrameReader::Frame> frame = client.in.Next();
  if (client.in.broken()) return false;
  if (!frame) return true;
  answered = true;
  const auto kind = static_cast<Kind>(frame->kind);
  std::variant<Request, int> request = DecodeRequest(frame->kind, frame->body);
  const Reply reply = std::holds_alternative<int>(request)
                          ? Reply{-std::get<int>(request), {}}
                          : adapter_.Handle(std::get<Request>(request));
  client.out = EncodeReply(kind, reply);
  client.sent = 0;
  return Send(client);
}

bool Server::Send(Client& client) {
  while (client.sent < client.out.size()) {
    const ssize_t n = ::send(client.fd, client.out.data() + client.sent,
                             client.out.size() - client.sent, MSG_NOSIGNAL);
    if (n > 0) {
      client.sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  client.out.clear();
  client.sent = 0;
  return true;
}

void Server::Drop(size_t index) {
  ::close(clients_[index]->fd);
  clients_.erase(clients_.begin() + static_cast<ptrdiff_t>(index));
}

}  // namespace i2cdev
