// Where lantra-web says what it did of its own accord (activity files it
// could not read, watch failures, a client let go): one interface, set once,
// with a null one for tests.
#pragma once

#include <string>

namespace lantra::web {

class WebLog {
public:
    virtual ~WebLog() = default;
    virtual void line(const std::string& text) = 0;
};

class NullWebLog final : public WebLog {
public:
    void line(const std::string&) override {}
};

}  // namespace lantra::web
