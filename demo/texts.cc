#include "demo/texts.h"

#include <cstring>

namespace demo {

using tolvik::serial::OpenError;

std::string DescribeFailure(std::string_view name, const tolvik::serial::OpenResult& result) {
  std::string text(name);
  if (result.error == OpenError::kBadName) {
    return text + ": geen geldige poortnaam (COM1, COM2, ... of een apparaat onder /dev/)";
  }
  text += " (" + result.device + ") kan niet geopend worden: ";
  const std::string reason =
      result.system_error != 0 ? std::string(std::strerror(result.system_error)) : "";
  switch (result.error) {
    case OpenError::kMissing:
      text += "het apparaat bestaat niet";
      break;
    case OpenError::kPermission:
      text += "geen toegang; voeg de gebruiker toe aan de groep dialout";
      break;
    case OpenError::kBusy:
      text += "in gebruik door een ander proces";
      break;
    case OpenError::kNotTerminal:
      text += "het is geen seriële poort";
      break;
    case OpenError::kNoPort:
      text += "geen poort achter dit apparaat";
      break;
    case OpenError::kNone:
    case OpenError::kBadName:
    case OpenError::kOther:
      text += "systeemfout";
      break;
  }
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

std::string DescribeLoss(std::string_view name, std::string_view device, int system_error) {
  return std::string(name) + " (" + std::string(device) +
         ") werkt niet meer: " + std::strerror(system_error);
}

}  // namespace demo
