/*
 * Keeps the ownership tree: a component joins its owner's list when built, and on destruction
 * deletes what it owns before it leaves that list.
 */
#include "vcl/classes.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
    if (owner_ != nullptr) {
        owner_->components_.push_back(this);
    }
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_ != nullptr) {
        owner_->Remove(this);
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    const auto found = std::find_if(components_.begin(), components_.end(),
                                    [&](const TComponent* c) { return c->Name() == name; });
    return found == components_.end() ? nullptr : *found;
}

void TComponent::DestroyComponents() {
    // Newest first, so nothing outlives what it was built on.
    while (!components_.empty()) {
        // The deleted component takes itself off this list through Remove, which is what ends the
        // loop.
        delete components_.back();
    }
}

void TComponent::Remove(TComponent* component) {
    // Called while the component is still listed.
    ComponentRemoved(component);
    components_.erase(std::remove(components_.begin(), components_.end(), component),
                      components_.end());
}

}  // namespace vcl
