// A stage on the caller's line: it wraps the line below it and changes
// what passes (the telnet protocol, the caller's character set), leaving
// the rest (carrier, DTR, waiting) to the line below. Decoded bytes a
// layer holds do not wake a wait, as with the line's own receive buffer:
// read until dataReady() is false before waiting.
#pragma once

#include <memory>
#include <utility>

#include "platform/line.h"

namespace lantra::platform {

class LineLayer : public Line {
public:
    explicit LineLayer(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

    bool open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    bool carrier() override { return inner_->carrier(); }
    bool sendReady() override { return inner_->sendReady(); }
    bool outputEmpty() override { return inner_->outputEmpty(); }
    size_t queuedOutput() override { return inner_->queuedOutput(); }
    void setDtr(bool on) override { inner_->setDtr(on); }
    void purgeOutput() override { inner_->purgeOutput(); }
    void setBreak(bool on) override { inner_->setBreak(on); }
    bool setInputStage(InputStage* stage) override { return inner_->setInputStage(stage); }

    void prepareWait() override { inner_->prepareWait(); }
    int pollFd() const override { return inner_->pollFd(); }
    short pollEvents() const override { return inner_->pollEvents(); }
    TimeMs readyAt() const override { return inner_->readyAt(); }
    bool tookInput() const override { return inner_->tookInput(); }

    Line& inner() { return *inner_; }

private:
    std::unique_ptr<Line> inner_;
};

}  // namespace lantra::platform
