// Slots that have their nodes but are drawn or read where the maker did not mean: an extra model
// whose matrix-capturing half is missing, feet whose z axis the game reads as the foot's
// direction but which points up or down, and models that no drawn tree reaches.
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue/model_slot_map.hpp"
#include "catalogue/model_slots.hpp"
#include "conventions/matrix.hpp"
#include "conventions/posing.hpp"
#include "tools/qvkit/diagnostic_findings.hpp"

namespace qvkit {
namespace {

using tovik::ModelSlotMap;
using tovik::ObjectNode;

// cos 45 degrees: an axis nearer the vertical than the ground plane points up or down.
constexpr float kVertical = 0.7071f;

ObjectNode* slotNode(int32_t slot) {
  return ModelSlotMap::contains(slot) ? ModelSlotMap::node(slot) : nullptr;
}

// The standing line of the slot in the slot file (the last one that gives it).
const SlotLineSeen* slotLine(const CheckObserver& seen, int32_t slot) {
  const SlotLineSeen* found = nullptr;
  for (const SlotLineSeen& line : seen.slotLines) {
    if (line.slot == slot) found = &line;
  }
  return found;
}

Diagnostic atSlot(const CheckObserver& seen, int32_t slot, const char* code, std::string message) {
  const SlotLineSeen* line = slotLine(seen, slot);
  return iniDiagnostic(Severity::warning, code, seen.slotFile.value_or(""),
                       line ? line->line : std::nullopt, std::string(),
                       line ? std::optional<std::string>(line->key) : std::nullopt,
                       line ? std::optional<std::string>(line->label) : std::nullopt,
                       std::move(message));
}

// The extra models and the slot whose node's matrix places each one.
struct ExtraModel {
  int32_t drawn;
  int32_t capturedAt;
  const char* what;
};
constexpr ExtraModel kExtraModels[] = {
    {tovik::kShieldSlot, tovik::kBackSlot, "the shield"},
    {tovik::kRightGloveSlot, tovik::kRightHandSlot, "the right glove"},
    {tovik::kLeftGloveSlot, tovik::kLeftHandSlot, "the left glove"},
};

// A slot that no line gives; one whose line names a label without a node is told with that line,
// and what it leaves undrawn with it.
bool unassigned(const CheckObserver& seen, int32_t slot) { return slotLine(seen, slot) == nullptr; }

void extraModels(const CheckObserver& seen, std::vector<Diagnostic>& out) {
  for (const ExtraModel& extra : kExtraModels) {
    if (slotNode(extra.drawn) == nullptr) continue;
    const std::string drawn = std::to_string(extra.drawn);
    const std::string at = std::to_string(extra.capturedAt);
    if (extra.drawn == tovik::kLeftGloveSlot && unassigned(seen, tovik::kRightGloveSlot)) {
      out.push_back(atSlot(seen, extra.drawn, "extra-model-unplaced",
                           "slot 13 (the left glove) is drawn only together with slot 14 (the "
                           "right glove), which no line gives a node, so it is never drawn: give "
                           "slot 14 a node too"));
      continue;
    }
    if (!unassigned(seen, extra.capturedAt)) continue;
    out.push_back(atSlot(seen, extra.drawn, "extra-model-unplaced",
                         "slot " + drawn + " (" + extra.what +
                             ") is drawn at the matrix captured at slot " + at +
                             "'s node, and no line gives slot " + at +
                             " a node: the matrix is never captured, so the model is drawn "
                             "wherever an earlier capture left it (at first all zeros, a point), "
                             "not on the character: give slot " + at + " a node"));
  }
}

// The node's matrix at rest in the space of its tree's root. The tree of the model file whose
// block holds the node is walked (at most its own node count) to find it, keeping for each step
// the one whose matrix it starts from; only the transforms on the way from the root to the node
// are applied.
std::optional<refhost::Matrix4> restMatrix(const CheckObserver& seen, const ObjectNode* target) {
  struct Step {
    const ObjectNode* node;
    std::size_t parent;  // the step whose node's matrix this one's starts from; kNone: the root's
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<Step> steps;
  std::vector<std::size_t> stack;
  for (const ModelFileSeen& model : seen.models) {
    if (model.reader == nullptr || model.reader->root() == nullptr) continue;
    const uint8_t* block = model.reader->dataBlock();
    const auto* address = reinterpret_cast<const uint8_t*>(target);
    if (std::less<>{}(address, block) ||
        !std::less<>{}(address, block + model.reader->dataBlockSize())) {
      continue;  // a tree's nodes lie in its own file's block
    }
    steps.assign(1, {model.reader->root(), kNone});
    stack.assign(1, 0);
    for (std::size_t count = 0; !stack.empty() && count <= model.nodeCount; ++count) {
      const std::size_t at = stack.back();
      stack.pop_back();
      const Step step = steps[at];
      if (step.node == target) {
        std::vector<const ObjectNode*> path;
        for (std::size_t up = at; up != kNone; up = steps[up].parent) path.push_back(steps[up].node);
        refhost::Matrix4 matrix = refhost::identityMatrix();
        for (auto node = path.rbegin(); node != path.rend(); ++node) {
          refhost::applyNodeTransform(matrix.data(), refhost::readNodeTransform(**node));
        }
        return matrix;
      }
      // A sibling starts from the same matrix as the node, a child from the node's own.
      if (step.node->sibling != nullptr) {
        steps.push_back({step.node->sibling, step.parent});
        stack.push_back(steps.size() - 1);
      }
      if (step.node->child != nullptr) {
        steps.push_back({step.node->child, at});
        stack.push_back(steps.size() - 1);
      }
    }
  }
  return std::nullopt;
}

void feet(const CheckObserver& seen, std::vector<Diagnostic>& out) {
  for (const auto& [slot, sign, side] : {std::tuple{tovik::kLeftFootSlot, 1.0f, "left"},
                                         std::tuple{tovik::kRightFootSlot, -1.0f, "right"}}) {
    const ObjectNode* node = slotNode(slot);
    if (node == nullptr) continue;
    const std::optional<refhost::Matrix4> matrix = restMatrix(seen, node);
    if (!matrix) continue;  // no tree node: told with its slot line
    tovik::Vector3 read = refhost::transformDirection(matrix->data(), {0.0f, 0.0f, sign});
    const float size = std::sqrt(read.x * read.x + read.y * read.y + read.z * read.z);
    if (!(size > 0.0f)) continue;
    read = {read.x / size, read.y / size, read.z / size};
    if (std::fabs(read.y) <= kVertical) continue;
    char direction[96];
    std::snprintf(direction, sizeof direction, "(%.2f, %.2f, %.2f)", static_cast<double>(read.x),
                  static_cast<double>(read.y), static_cast<double>(read.z));
    out.push_back(atSlot(
        seen, slot, "foot-direction",
        "slot " + std::to_string(slot) + " (the " + side +
            " foot): the game reads the foot's direction along its node's " +
            (sign > 0 ? "+z" : "-z") + " axis, which points " + (read.y > 0 ? "up" : "down") +
            " at rest " + direction +
            " in the character's space, not along the line of its facing (z, level): turn the "
            "node so that its z axis lies level, along the way the character faces"));
  }
}

// The trees the plug-in draws: from the node of each filled entry's Model slot, and from the
// extra models' nodes, each with what follows it in the host's walk (its children and its
// siblings). A model file with models outside all of them is
// loaded for nothing but its labels.
void undrawnModels(const CheckObserver& seen, std::vector<Diagnostic>& out) {
  // An error already found (a missing slot file, a rejected file, an undefined label) leaves
  // models undrawn as its consequence, and a file already named has its cause told.
  std::set<std::string> told;
  for (const Diagnostic& found : out) {
    if (found.severity == Severity::error) return;
    if (found.file) told.insert(*found.file);
    if (found.value) told.insert(*found.value);  // the other file of a pair, as in a copy's
  }
  std::set<const ObjectNode*> drawnRoots;
  for (const TableSeen* table : {&seen.standard, &seen.metal}) {
    for (std::size_t i = 0; i < table->slot.size(); ++i) {
      if (table->source[i] == EntrySource::unfilled || !table->slot[i]) continue;
      if (const ObjectNode* node = slotNode(*table->slot[i])) drawnRoots.insert(node);
    }
  }
  for (const int32_t slot : {tovik::kShieldSlot, tovik::kRightGloveSlot}) {
    if (const ObjectNode* node = slotNode(slot)) drawnRoots.insert(node);
  }
  // Slot 13 without 14 is told as extra-model-unplaced, once.
  if (const ObjectNode* node = slotNode(tovik::kLeftGloveSlot)) drawnRoots.insert(node);
  for (const ModelFileSeen& model : seen.models) {
    if (model.reader == nullptr || model.reader->root() == nullptr || told.count(model.file)) {
      continue;
    }
    std::size_t undrawn = 0;
    std::vector<std::pair<const ObjectNode*, bool>> stack{{model.reader->root(), false}};
    for (std::size_t steps = 0; !stack.empty() && steps <= model.nodeCount; ++steps) {
      const auto [node, above] = stack.back();
      stack.pop_back();
      const bool drawn = above || drawnRoots.count(node) != 0;
      if (!drawn && node->model != nullptr) ++undrawn;
      // The host's walk from a node goes on along its siblings as well.
      if (node->sibling != nullptr) stack.emplace_back(node->sibling, drawn);
      if (node->child != nullptr) stack.emplace_back(node->child, drawn);
    }
    if (undrawn == 0) continue;
    Diagnostic diagnostic;
    diagnostic.severity = Severity::warning;
    diagnostic.code = "model-not-drawn";
    diagnostic.file = model.file;
    diagnostic.message =
        std::to_string(undrawn) +
        " node(s) of this file's tree hold a model that the plug-in never draws: no animation "
        "section's Model slot and no extra-model slot (26; 14, with 13) names a node above "
        "them; give the tree's root such a slot in tovikmdl.ini, or move them into a tree "
        "that is drawn";
    out.push_back(std::move(diagnostic));
  }
}

}  // namespace

void findSlotPoseDiagnostics(const StartupFacts& facts, std::vector<Diagnostic>& out) {
  extraModels(facts.seen, out);
  feet(facts.seen, out);
  undrawnModels(facts.seen, out);
}

}  // namespace qvkit
