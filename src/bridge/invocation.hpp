#pragma once

#include "platform/app_handle.hpp"
#include "platform/state_registry.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace orvanta {

// The arguments of one call: parsed JSON, or raw bytes when the page sent a body of bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Where an answer goes. The transport implements it; `Reply` makes sure it is used exactly once.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json_text) = 0;
    virtual void reject(std::string json_value_text) = 0;
};

class Reply {
public:
    explicit Reply(std::shared_ptr<Responder> responder) : responder_(std::move(responder)) {}
    void resolve(std::string json_text)
    {
        if (!answered_.exchange(true))
            responder_->resolve(std::move(json_text));
    }
    void reject(std::string json_value_text)
    {
        if (!answered_.exchange(true))
            responder_->reject(std::move(json_value_text));
    }
    bool answered() const { return answered_; }

private:
    std::shared_ptr<Responder> responder_;
    std::atomic<bool> answered_{false};
};

struct Invocation {
    std::string command;
    Payload payload;
    std::shared_ptr<Reply> reply;
    std::shared_ptr<AppHandle> app;
    StateRegistry const* states = nullptr; // owned by the shell, alive as long as the application
};

} // namespace orvanta
