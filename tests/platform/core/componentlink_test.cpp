#include "platform/core/componentlink.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvik {
namespace {

using TLog = std::vector<std::string>;

// A component others link to; it keeps change listeners as image lists and actions do, and
// records what it is told.
class TLinkTarget : public TComponent {
  MORVIK_CLASS(TLinkTarget, TComponent)
 public:
  TLinkTarget(TComponent* owner, const std::string& name, TLog* log)
      : TComponent(owner), log_(log) {
    SetName(name);
  }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == TOperation::opRemove) log_->push_back(GetName() + " heard -" + c->GetName());
  }

  std::map<const void*, std::function<void()>> Listeners;

 private:
  TLog* log_;
};
MORVIK_IMPLEMENT_CLASS(TLinkTarget, TComponent) {}

// A component with one link whose hooks add and remove a listener on the target.
class TLinker : public TComponent {
  MORVIK_CLASS(TLinker, TComponent)
 public:
  TLinker(TComponent* owner, TLog* log)
      : TComponent(owner),
        Target(
            this,
            [this](TLinkTarget& t) {
              log_->push_back("link " + t.GetName());
              t.Listeners[this] = [this] { log_->push_back("changed"); };
            },
            [this](TLinkTarget& t) {
              log_->push_back("unlink " + t.GetName());
              t.Listeners.erase(this);
            }),
        log_(log) {
    SetName("linker");
  }
  ~TLinker() override { log_->push_back("free linker"); }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (Target.Notification(c, op)) log_->push_back("lost " + c->GetName());
  }

  TComponentLink<TLinkTarget> Target;

 private:
  TLog* log_;
};
MORVIK_IMPLEMENT_CLASS(TLinker, TComponent) {}

// A target linked to itself, with hooks that must not run for that link.
class TSelfLinked : public TLinkTarget {
  MORVIK_CLASS(TSelfLinked, TLinkTarget)
 public:
  TSelfLinked(TComponent* owner, TLog* log)
      : TLinkTarget(owner, "self", log),
        Me(
            this, [log](TLinkTarget&) { log->push_back("link self"); },
            [log](TLinkTarget&) { log->push_back("unlink self"); }) {}

  TComponentLink<TLinkTarget> Me;
};
MORVIK_IMPLEMENT_CLASS(TSelfLinked, TLinkTarget) {}

// Owners apart, so that only the free notification can tell one side of the other.
struct TwoForms {
  TLog log;
  TComponent form1{nullptr};
  TComponent form2{nullptr};
  TLinker* linker = new TLinker(&form1, &log);
};

TEST(ComponentLink, TargetFreedFirstEmptiesTheLink) {
  TwoForms f;
  auto* t = new TLinkTarget(&f.form2, "t", &f.log);
  EXPECT_TRUE(f.linker->Target.Set(t));
  EXPECT_EQ(f.linker->Target.Get(), t);
  EXPECT_EQ(t->Listeners.count(f.linker), 1u);
  EXPECT_FALSE(f.linker->Target.Notification(t, TOperation::opInsert));
  EXPECT_EQ(f.linker->Target.Get(), t) << "an insertion is no removal";
  f.log.clear();
  delete t;
  // No unlink hook on a target being freed: its listeners are going with it.
  EXPECT_EQ(f.log, (TLog{"lost t"}));
  EXPECT_EQ(f.linker->Target.Get(), nullptr);
  f.log.clear();
  delete f.linker;
  EXPECT_EQ(f.log, (TLog{"free linker"}));
}

TEST(ComponentLink, OwnerFreedFirstWithdrawsFromTheTarget) {
  TwoForms f;
  auto* t = new TLinkTarget(&f.form2, "t", &f.log);
  f.linker->Target.Set(t);
  f.log.clear();
  delete f.linker;
  EXPECT_EQ(f.log, (TLog{"free linker", "unlink t"}));
  EXPECT_TRUE(t->Listeners.empty()) << "no listener left on the freed owner";
  f.log.clear();
  delete t;  // tells nobody: the freed owner is no longer listed
  EXPECT_TRUE(f.log.empty()) << f.log.front();
}

TEST(ComponentLink, RelinkMovesTheRequestAndTheListener) {
  TwoForms f;
  auto* a = new TLinkTarget(&f.form2, "a", &f.log);
  auto* b = new TLinkTarget(nullptr, "b", &f.log);  // apart from a: hears nothing of it
  f.linker->Target.Set(a);
  EXPECT_TRUE(f.linker->Target.Set(b));
  EXPECT_FALSE(f.linker->Target.Set(b)) << "the same target again changes nothing";
  EXPECT_EQ(f.log, (TLog{"link a", "unlink a", "link b"}));
  EXPECT_TRUE(a->Listeners.empty());
  EXPECT_EQ(b->Listeners.count(f.linker), 1u);
  f.log.clear();
  delete a;  // the old target no longer reaches the owner
  EXPECT_TRUE(f.log.empty()) << f.log.front();
  EXPECT_EQ(f.linker->Target.Get(), b);
  b->Listeners.at(f.linker)();
  EXPECT_EQ(f.log, (TLog{"changed"}));
  f.log.clear();
  EXPECT_TRUE(f.linker->Target.Set(nullptr));
  EXPECT_EQ(f.log, (TLog{"unlink b"}));
  f.log.clear();
  delete b;
  EXPECT_TRUE(f.log.empty()) << f.log.front();
}

TEST(ComponentLink, NullAndSelfLinks) {
  TwoForms f;
  TComponentLink<TLinkTarget>& link = f.linker->Target;
  EXPECT_FALSE(link.Set(nullptr));
  EXPECT_FALSE(link.Notification(nullptr, TOperation::opRemove));
  EXPECT_FALSE(link.Notification(&f.form2, TOperation::opRemove));
  EXPECT_TRUE(f.log.empty());

  // A component linked to itself asks nothing of itself and survives its own freeing.
  TLog log;
  auto* self = new TSelfLinked(&f.form1, &log);
  EXPECT_TRUE(self->Me.Set(self));
  EXPECT_EQ(self->Me.Get(), self);
  delete self;
  EXPECT_TRUE(log.empty()) << log.front();
}

// One form owns both: it frees the later one first, and either way round the link ends
// clean (the sanitizer build checks that nothing freed is touched).
TEST(ComponentLink, OneOwnerFreesBothInEitherOrder) {
  struct Case {
    const char* name;
    bool targetFirst;
    TLog expected;
  };
  const Case cases[] = {
      {"target created first, freed last", true, {"free linker", "unlink t"}},
      {"target created last, freed first", false, {"lost t", "free linker"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLog log;
    auto* form = new TComponent(nullptr);
    TLinkTarget* t = c.targetFirst ? new TLinkTarget(form, "t", &log) : nullptr;
    auto* linker = new TLinker(form, &log);
    if (!t) t = new TLinkTarget(form, "t", &log);
    linker->Target.Set(t);
    log.clear();
    delete form;
    // What the form tells every component of its own is not the link's doing.
    std::erase_if(log, [](const std::string& s) { return s.find(" heard ") != std::string::npos; });
    EXPECT_EQ(log, c.expected);
  }
}

}  // namespace
}  // namespace morvik
