/*
 * Tests the component core: owners freeing their components last-created first, case-blind name
 * lookup with names unique per owner, insertion, removal and free notifications, the designing and
 * loading flags, collections of property-bearing items, and the class registry. TRecorder writes
 * its own freeing and every notification it hears into a shared vector, so that each test compares
 * the exact order of events.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/classes.h"

namespace morvik {
namespace {

// A component that records what it is told and when it is freed.
class TRecorder : public TComponent {
  MORVIK_CLASS(TRecorder, TComponent)
 public:
  explicit TRecorder(TComponent* owner, std::vector<std::string>* log = nullptr)
      : TComponent(owner), log_(log) {}
  // Logged in the destructor body, before the base destructor frees the owned components, which is
  // why "free root" comes first.
  ~TRecorder() override {
    if (log_) log_->push_back("free " + GetName());
  }
  // The base call runs first; then the entry reads as this component's name, + or -, and the other
  // component's name.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (log_)
      log_->push_back(GetName() + (op == TOperation::opInsert ? " +" : " -") + c->GetName());
  }

 private:
  // May be null, and then nothing is logged; the free-notification test relies on this so that
  // only the watcher speaks.
  std::vector<std::string>* log_;
};
MORVIK_IMPLEMENT_CLASS(TRecorder, TComponent) {}

TEST(Component, OwnerFreesItsComponentsLastFirst) {
  std::vector<std::string> log;
  auto* root = new TRecorder(nullptr, &log);
  root->SetName("root");
  for (const char* n : {"a", "b", "c"}) {
    auto* c = new TRecorder(root, &log);
    c->SetName(n);
  }
  EXPECT_EQ(root->ComponentCount(), 3);
  // Drops whatever was logged while the tree was built, so that only the freeing is compared.
  log.clear();
  delete root;
  // The owner's own destructor body runs first, then its components go, last first.
  EXPECT_EQ(log, (std::vector<std::string>{"free root", "free c", "free b", "free a"}));
}

TEST(Component, FindComponentIgnoresCaseAndNamesAreUniquePerOwner) {
  // Lives on the stack; at scope end it frees item and second.
  TComponent root(nullptr);
  auto* item = new TComponent(&root);
  item->SetName("mniClose");
  EXPECT_EQ(root.FindComponent("MNICLOSE"), item);
  // An empty query gives null.
  EXPECT_EQ(root.FindComponent(""), nullptr);
  EXPECT_EQ(root.FindComponent("other"), nullptr);
  auto* second = new TComponent(&root);
  try {
    second->SetName("MNIclose");
    FAIL();
  } catch (const EComponentError& e) {
    // The message keeps the case of the name that was rejected.
    EXPECT_EQ(e.Message(), "A component named MNIclose already exists");
  }
  EXPECT_THROW(second->SetName("1abc"), EComponentError);
  item->SetName("MNICLOSE");  // renaming oneself in another case is allowed
  EXPECT_EQ(item->GetName(), "MNICLOSE");
}

TEST(Component, OwnerAndItsComponentsHearInsertionsAndRemovals) {
  std::vector<std::string> log;
  TRecorder root(nullptr, &log);
  root.SetName("root");
  auto* watcher = new TRecorder(&root, &log);
  watcher->SetName("w");
  log.clear();
  auto* other = new TRecorder(nullptr, &log);
  other->SetName("x");
  root.InsertComponent(other);
  // The inserted component hears first, then the owner's existing components, then the owner
  // itself.
  EXPECT_EQ(log, (std::vector<std::string>{"x +x", "w +x", "root +x"}));
  log.clear();
  root.RemoveComponent(other);
  EXPECT_EQ(log, (std::vector<std::string>{"x -x", "w -x", "root -x"}));
  // Once removed, the component has no owner and has to be deleted by hand.
  EXPECT_EQ(other->Owner(), nullptr);
  delete other;
}

TEST(Component, FreeNotificationTellsComponentsOfOtherOwners) {
  std::vector<std::string> log;
  TRecorder form1(nullptr), form2(nullptr);
  auto* watcher = new TRecorder(&form1, &log);
  watcher->SetName("watcher");
  auto* target = new TRecorder(&form2);
  target->SetName("target");
  // The watcher and the target have different owners, so without this link the watcher would hear
  // nothing of the target's freeing.
  target->FreeNotification(watcher);
  delete target;
  EXPECT_EQ(log, (std::vector<std::string>{"watcher -target"}));
  // The link is gone in both directions: freeing the watcher tells nobody.
  delete watcher;
  // Freeing the watcher took it out of form1.
  EXPECT_EQ(form1.ComponentCount(), 0);
}

TEST(Component, StateFlags) {
  TComponent root(nullptr);
  auto* c = new TComponent(&root);
  EXPECT_FALSE(c->IsDesigning());
  root.SetDesigning(true);
  // The flag set on the owner shows on its component.
  EXPECT_TRUE(c->IsDesigning());
  c->SetComponentStateItem(TComponentStateItem::csLoading, true);
  EXPECT_TRUE(c->IsLoading());
  c->Loaded();
  EXPECT_FALSE(c->IsLoading());
}

class TPoint2 : public TCollectionItem {
  MORVIK_CLASS(TPoint2, TCollectionItem)
 public:
  explicit TPoint2(TCollection* c) : TCollectionItem(c) {}
  // Registered as properties below; the Assign in the collection test shows that both get copied.
  int32_t X = 0;
  std::string Label;
};
MORVIK_IMPLEMENT_CLASS(TPoint2, TCollectionItem) {
  c.Property("X", &TPoint2::X);
  c.Property("Label", &TPoint2::Label);
}

TEST(Collection, AddsClearsAndAssignsItems) {
  TCollection points(TPoint2::StaticClass());
  int updates = 0;
  points.OnUpdate = [&](TCollection*, TCollectionItem*) { ++updates; };
  auto* p = static_cast<TPoint2*>(points.Add());
  p->X = 3;
  p->Label = "three";
  static_cast<TPoint2*>(points.Add())->X = 4;
  EXPECT_EQ(points.Count(), 2);
  EXPECT_EQ(points.Items(1)->Index(), 1);
  // OnUpdate fires once for each Add outside an update block.
  EXPECT_EQ(updates, 2);

  TCollection copy(TPoint2::StaticClass());
  copy.Assign(&points);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(static_cast<TPoint2*>(copy.Items(0))->Label, "three");
  EXPECT_EQ(static_cast<TPoint2*>(copy.Items(1))->X, 4);

  updates = 0;
  // Between BeginUpdate and EndUpdate, Clear and Add fire nothing; EndUpdate then fires once.
  points.BeginUpdate();
  points.Clear();
  points.Add();
  EXPECT_EQ(updates, 0);
  points.EndUpdate();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(points.Count(), 1);
  // An out-of-range index throws rather than giving null.
  EXPECT_THROW(points.Items(3), EListError);
  delete points.Items(0);  // an item freed on its own leaves its collection
  EXPECT_EQ(points.Count(), 0);
}

TEST(ClassRegistry, FindsRegisteredClassesByNameIgnoringCase) {
  // A class has to be registered before FindClass can find it by name.
  RegisterClasses<TRecorder>();
  EXPECT_EQ(&FindClass("trecorder"), &TRecorder::StaticClass());
  // GetClass gives null where FindClass throws.
  EXPECT_EQ(GetClass("TNothing"), nullptr);
  try {
    FindClass("TNothing");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TNothing not found");
  }
  TComponent owner(nullptr);
  // Builds a TRecorder owned by owner, which frees it at scope end.
  TComponent* made = FindClass("TRecorder").CreateComponent(&owner);
  EXPECT_EQ(made->ClassName(), "TRecorder");
  EXPECT_EQ(made->Owner(), &owner);
}

}  // namespace
}  // namespace morvik
