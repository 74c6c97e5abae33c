/*
 * Words a type mismatch for the client, the type the entry holds before the one given.
 */
#include "server/TableProtocol.h"

namespace ostrel::detail::server {

std::string TypeMismatchMessage(std::string_view path, OSTREL_Type held, OSTREL_Type given) {
  std::string out{path};
  out += " holds a ";
  out += TypeName(held);
  out += ", not a ";
  out += TypeName(given);
  return out;
}

}  // namespace ostrel::detail::server
