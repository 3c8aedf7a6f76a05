/*
 * Wraps an opener so that each failed open also writes one line to standard error, while the
 * result goes back unchanged to the caller.
 */
#include "gui/port_reasons.h"

#include <string_view>
#include <utility>

#include "demo/texts.h"
#include "textio/text_out.h"

namespace gui {

tolvik::serial::Opener SayingWhyNot(tolvik::serial::Opener opener, std::string program) {
  return [opener = std::move(opener), program = std::move(program)](std::string_view name) {
    tolvik::serial::OpenResult result = opener(name);
    if (!result.ok()) {
      textio::WriteStandardError(program + ": " + demo::DescribeFailure(name, result) + "\n");
    }
    return result;
  };
}

}  // namespace gui
