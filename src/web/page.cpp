/*
 * Builds the HTML of the node list as one string from a Reading and gives out the embedded style
 * sheet and script. pageHtml puts the frame around the list and calls nodeHtml for each entry; the
 * board's texts are turned into UTF-8 first and escaped after that. Nothing is kept between calls,
 * so the same reading gives the same page.
 */
#include "web/page.h"

#include "nodes/version.h"
#include "web/assets.h"

namespace lantra::web {

namespace {

using Kind = nodes::NodeEntry::Kind;

std::string text(std::string_view cp437) { return htmlEscape(webText(cp437)); }

// Puts html in as it is: a caller passes text that is already escaped, or digits and fixed words
// that need no escaping.
std::string span(std::string_view cls, std::string_view html) {
    return "<span class=\"" + std::string(cls) + "\">" + std::string(html) + "</span>";
}

// A name that is not among the embedded files gives an empty view, not an error.
std::string_view asset(std::string_view name) {
    for (const EmbeddedFile& f : pageAssets())
        if (f.name == name) return f.bytes;
    return {};
}

}  // namespace

// One pass over the input, so the "&" of an added "&lt;" is not escaped again. Going byte by byte
// is enough for UTF-8: the bytes of its longer characters are all above the five characters looked
// for.
std::string htmlEscape(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string nodeHtml(const nodes::NodeEntry& e) {
    const std::string number = std::to_string(e.node);
    std::string html = "<li class=\"node ";
    switch (e.kind) {
    case Kind::Idle: html += "idle"; break;
    case Kind::LoggingOn: html += "logging-on"; break;
    default: html += "caller"; break;
    }
    html += "\" id=\"node-" + number + "\">" + span("no", number);
    switch (e.kind) {
    case Kind::Idle: html += span("text", text(e.text)); break;
    case Kind::LoggingOn: html += span("text", "* There is someone logging on *"); break;
    default:
        // A caller gets all six spans even when one is empty, as q is without the quiet flag.
        html += span("name", text(e.name)) + span("city", text(e.city)) +
                span("speed", e.speed == 0 ? std::string("Local") : std::to_string(e.speed)) +
                span("calls", std::to_string(e.calls)) + span("q", e.quiet ? "Q" : "") + span("doing", text(e.text));
        break;
    }
    return html + "</li>";
}

std::string pageHtml(const Reading& reading, PageKind kind) {
    const std::string system = text(reading.systemName);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Who is online at " + system + "</title>"
        "<link rel=\"stylesheet\" href=\"lantra.css\">"
        // Without the script the page still comes again now and then.
        "<noscript><meta http-equiv=\"refresh\" content=\"30\"></noscript>"
        "</head><body class=\"" + std::string(kind == PageKind::Embed ? "embed" : "full") + "\">"
        "<main class=\"list\">";
    if (kind == PageKind::Full) {
        // The escapes are UTF-8 bytes. A hex escape swallows every hex digit after it, so the next
        // character in the literal must not be one.
        html += "<h1 class=\"title\"><span class=\"system\">\xE2\x89\xA1 " + system +
                "</span> <span class=\"sep\">\xE2\x94\x82</span> <span class=\"product\">Marblecrest " +
                htmlEscape(nodes::kProduct) + "</span></h1>";
    }
    html += "<div class=\"heads\" aria-hidden=\"true\"><span class=\"no\">No.</span><span class=\"name\">Name</span>"
            "<span class=\"city\">City</span><span class=\"speed\">Speed</span><span class=\"calls\">Calls</span>"
            "<span class=\"q\">Q</span></div>"
            "<ol id=\"nodes\" aria-live=\"polite\">";
    for (const auto& e : reading.entries) html += nodeHtml(e);
    html += "</ol><p class=\"footer\" id=\"status\">The online information is not updated.</p></main>"
            "<script src=\"lantra.js\"></script></body></html>\n";
    return html;
}

std::string_view styleSheet() { return asset("lantra.css"); }
std::string_view script() { return asset("lantra.js"); }

}  // namespace lantra::web
