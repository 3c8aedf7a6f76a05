// The client's end of a bus server's socket, as the door and any program of ours that talks to
// a served bus have it: the connection made and its hello read, then one request after another,
// each with its reply.
#pragma once

#include <cstdint>
#include <string>

#include "i2cdev/protocol.h"

namespace i2cdev {

// Connects to the socket at path and reads the server's hello: the connected socket (close on
// exec), or -1 with errno: ENOENT when no server of ours answers there (a socket left behind
// included), EACCES when it may not be reached or the server refuses this user, EBUSY when the
// server is full, ENODEV when what answers is no server of ours.
int Connect(const std::string& path, Hello& hello);

// One request sent on a connected socket and its reply read: the reply, or result -ENODEV when
// the server has gone, -EIO when its answer is no reply to the request. Calls on one socket
// must not overlap.
Reply Exchange(int fd, const Request& request);

}  // namespace i2cdev
