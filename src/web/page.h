// The page of /, and the /embed view for a sysop's own site: the nodes as
// the door's list shows them, in its colours, as HTML that reads without
// the script (lantra.js only keeps it current from the event stream; it
// draws a node exactly as nodeHtml does). Every text from the board is
// escaped.
#pragma once

#include <string>
#include <string_view>

#include "web/node_list.h"

namespace lantra::web {

// Text for HTML content and attribute values, from UTF-8.
std::string htmlEscape(std::string_view text);

// One entry of the list (an <li>).
std::string nodeHtml(const nodes::NodeEntry& entry);

enum class PageKind { Full, Embed };
std::string pageHtml(const Reading& reading, PageKind kind);

// The style sheet and the script, served as /lantra.css and /lantra.js.
std::string_view styleSheet();
std::string_view script();

}  // namespace lantra::web
