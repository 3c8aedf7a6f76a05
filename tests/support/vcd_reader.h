// Reads a twin's trace back the way a person's viewer would, and decodes its bus with the
// board's own monitor, for tests that hold a trace against what the run said it did.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tolvik/wire/monitor.h"

namespace testing_support {

struct ReadTrace {
  bool valid = false;   // the header, the levels at step 0, and nothing but whole value lines
  std::string problem;  // why not, for the failure message
  uint64_t steps = 0;   // the last time step
  std::vector<std::string> transactions;  // in the --log form
};

// SCL and SDA are fed to the monitor as they change from step to step. A step in which both
// changed is one platform call in which the master moved SCL and a device answered on SDA
// (the master drives one line per call, and devices only ever drive SDA), so SCL goes first.
inline ReadTrace ReadVcd(const std::string& text) {
  ReadTrace trace;
  if (text.empty() || text.back() != '\n') {
    trace.problem = "the trace does not end in a whole line";
    return trace;
  }
  std::istringstream in(text);
  std::string line;
  std::string scl_id, sda_id;
  bool definitions_ended = false;
  while (std::getline(in, line)) {
    if (line == "$enddefinitions $end") {
      definitions_ended = true;
      break;
    }
    std::istringstream words(line);
    std::string var, wire, width, id, name;
    if (words >> var >> wire >> width >> id >> name && var == "$var") {
      if (name == "SCL") scl_id = id;
      if (name == "SDA") sda_id = id;
    } else if (!line.starts_with("$")) {
      trace.problem = "not a header line: " + line;
      return trace;
    }
  }
  if (!definitions_ended || scl_id.empty() || sda_id.empty()) {
    trace.problem = "no header naming SCL and SDA";
    return trace;
  }

  tolvik::wire::Monitor monitor;
  monitor.SetTransactionObserver([&trace](const tolvik::wire::Transaction& transaction) {
    trace.transactions.push_back(tolvik::wire::Format(transaction));
  });
  bool scl = true, sda = true;
  bool next_scl = true, next_sda = true;
  bool at_start = true;  // until the first step after 0
  bool time_zero = false;
  auto settle = [&] {
    if (at_start) {
      scl = next_scl;
      sda = next_sda;
      return;
    }
    if (next_scl != scl) monitor.BusChanged(scl = next_scl, sda);
    if (next_sda != sda) monitor.BusChanged(scl, sda = next_sda);
  };
  while (std::getline(in, line)) {
    if (line.starts_with("#")) {
      const uint64_t time = std::stoull(line.substr(1));
      if (time_zero ? time != trace.steps + 1 : time != 0) {
        trace.problem = "a step out of order: " + line;
        return trace;
      }
      settle();
      at_start = !time_zero;
      time_zero = true;
      trace.steps = time;
    } else if (line == "$dumpvars" || line == "$end") {
    } else if (line.size() >= 2 && (line[0] == '0' || line[0] == '1')) {
      const std::string id = line.substr(1);
      if (id == scl_id) next_scl = line[0] == '1';
      if (id == sda_id) next_sda = line[0] == '1';
    } else {
      trace.problem = "not a value line: " + line;
      return trace;
    }
  }
  if (!time_zero) {
    trace.problem = "no levels at step 0";
    return trace;
  }
  settle();
  trace.valid = true;
  return trace;
}

}  // namespace testing_support
