/*
 * Keeps one shared object per static type: manage() stores the pointer type-erased under its type,
 * and get() finds it by that type and shares ownership with the caller.
 */
#pragma once

#include "core/panic.hpp"

#include <any>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

namespace orvanta {

// States registered with the shell and looked up by type.
class StateRegistry {
public:
    template <typename T>
    void manage(std::shared_ptr<T> state)
    {
        auto const [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
        if (!inserted)
            panic(std::string("state for type '") + typeid(T).name() + "' is already being managed");
    }

    template <typename T>
    std::shared_ptr<T> get() const
    {
        // The key is the exact T, so a state managed as a derived class is not found under its
        // base.
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

private:
    std::map<std::type_index, std::any> states_;
};

} // namespace orvanta
