#pragma once
// A name that no command can carry: every command ends at a line break, so a CR or LF in a name
// would end the command early and what follows would be read as another; a NUL cuts it.

#include <string>
#include <string_view>

// Empty when `name` can be sent, else why not, as a sentence that names it ("the name '...'
// holds a line break or NUL, which cannot be sent to the server."), its controls escaped.
std::string UnsendableNameText(std::string_view name);
