#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vcl {

class TObject {
  public:
    static constexpr const char* kClassName = "TObject";

    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    virtual std::string ClassName() const { return kClassName; }
};

// An event handler: a member of the form that receives the control that fired.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component belongs to its Owner, which destroys it (newest first) when the
// owner goes. Deleting a component earlier takes it out of its owner's list.
class TComponent : public TObject {
  public:
    static constexpr const char* kClassName = "TComponent";

    explicit TComponent(TComponent* Owner);
    ~TComponent() override;
    std::string ClassName() const override { return kClassName; }

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(index); }
    TComponent* FindComponent(const std::string& name) const;
    void DestroyComponents();

  protected:
    // Told when an owned component leaves, before it is gone.
    virtual void ComponentRemoved(TComponent* /*component*/) {}

  private:
    void Remove(TComponent* component);

    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
};

}  // namespace vcl
