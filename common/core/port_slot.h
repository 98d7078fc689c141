// A collaborator's link to the view that shows it. The view fills the slot while it exists (a
// PortBinding fills it at the view's construction and empties it at its destruction); while the
// slot is empty, nothing is shown and calls through it do nothing. Either may go first: a slot
// that goes lets its binding know.
#pragma once

namespace kairon {

template <class Port>
class PortBinding;

template <class Port>
class PortSlot {
public:
    PortSlot() = default;
    PortSlot(const PortSlot&) = delete;
    PortSlot& operator=(const PortSlot&) = delete;
    ~PortSlot();

    // Calls `action` with the port when the slot holds one.
    template <class Action>
    void operator()(Action&& action) const {
        if (binding_) action(*port_);
    }
    bool filled() const { return binding_ != nullptr; }

private:
    friend class PortBinding<Port>;
    Port* port_ = nullptr;
    PortBinding<Port>* binding_ = nullptr;
};

// Holds `port` in `slot` for its own lifetime; a later binding takes the slot over.
template <class Port>
class PortBinding {
public:
    PortBinding(PortSlot<Port>& slot, Port& port) : slot_(&slot) {
        if (slot.binding_) slot.binding_->slot_ = nullptr;
        slot.binding_ = this;
        slot.port_ = &port;
    }
    ~PortBinding() {
        if (!slot_) return;
        slot_->binding_ = nullptr;
        slot_->port_ = nullptr;
    }
    PortBinding(const PortBinding&) = delete;
    PortBinding& operator=(const PortBinding&) = delete;

private:
    friend class PortSlot<Port>;
    PortSlot<Port>* slot_;
};

template <class Port>
PortSlot<Port>::~PortSlot() {
    if (binding_) binding_->slot_ = nullptr;
}

}  // namespace kairon
