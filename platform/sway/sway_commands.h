#pragma once
// The application's own commands to sway: run through RUN_COMMAND, every
// command of the answer checked. Outside text (titles, tags) goes into a
// command only through quoted() (bindings.h) or as a checked number.

#include "common/result.h"
#include "platform/sway/sway_connection.h"

#include <string>
#include <string_view>

namespace vantorel::sway {

// Success when sway ran every command; else sway's first error text.
Status<std::string> runCommands(SwayConnection& conn, std::string_view commands);

// The tag a binding's `nop` carries: "nop <tag>" arrives in the binding event.
// Tags are ours and made of letters, digits and '-', so they need no quoting.
std::string nopCommand(std::string_view tag);

} // namespace vantorel::sway
