// Slot and animation settings as a maker writes them: glTF extras (3D tools write custom
// properties there) and the map file, both read into the same settings records.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "interchange/import_scene.hpp"

namespace tovik::interchange {
namespace {

// A whole number that fits `T`, from a double as JSON gives it.
template <typename T>
std::optional<T> whole(double value) {
  // With int32_t, 3.0 gives 3, while 2.5 and 2147483648 give nullopt, so a fraction is refused
  // rather than rounded.
  if (!std::isfinite(value) || value != std::floor(value) ||
      value < static_cast<double>(std::numeric_limits<T>::min()) ||
      value > static_cast<double>(std::numeric_limits<T>::max())) {
    return std::nullopt;
  }
  return static_cast<T>(value);
}

// The two overloads share one name so that the readers below can call number() on either value
// type. A number written as a string, such as "3", gives nullopt.
std::optional<double> number(const tinygltf::Value& value) {
  if (!value.IsNumber()) return std::nullopt;
  return value.GetNumberAsDouble();
}

std::optional<double> number(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// The settings readers, written once for both value types.
template <typename Value>
NodeSettings nodeSettings(const Value& slot, bool hasSlot, const Value& label, bool hasLabel,
                          const std::string& what, Report& report, bool strict) {
  // The has flags come separately because an absent member is passed as an empty placeholder
  // value. A member that is present but null is therefore still read, and complained about.
  NodeSettings settings;
  // Strict is the map file, where a bad value is an error. In extras the same problem is only a
  // warning, and the member stays unset.
  const auto complain = [&](const std::string& message) {
    if (strict) {
      report.error("map-file", what + ": " + message);
    } else {
      report.warning("bad-extras", what + ": " + message + "; ignored");
    }
  };
  if (hasSlot) {
    std::vector<int32_t> slots;
    // One bad item spoils the whole list: [1, 2.5] leaves the slots unset instead of keeping 1.
    bool ok = true;
    const auto add = [&](const Value& item) {
      const std::optional<double> n = number(item);
      const std::optional<int32_t> s = n ? whole<int32_t>(*n) : std::nullopt;
      if (s) {
        slots.push_back(*s);
      } else {
        ok = false;
      }
    };
    // The two libraries spell their access differently, so if constexpr keeps the branch for the
    // other type from being compiled. A lone number goes through the same add() as a list, so 4
    // and [4] give the same slots.
    if constexpr (std::is_same_v<Value, tinygltf::Value>) {
      if (slot.IsArray()) {
        for (std::size_t i = 0; i < slot.ArrayLen(); ++i) add(slot.Get(static_cast<int>(i)));
      } else {
        add(slot);
      }
    } else {
      if (slot.is_array()) {
        for (const auto& item : slot) add(item);
      } else {
        add(slot);
      }
    }
    // An empty list passes too and sets slots to an empty vector, which is not the same as leaving
    // it unset: the node then stands for no slot.
    if (ok) {
      settings.slots = slots;
    } else {
      complain("a slot is not a whole number in the 32-bit range");
    }
  }
  if (hasLabel) {
    bool isString;
    std::string text;
    if constexpr (std::is_same_v<Value, tinygltf::Value>) {
      isString = label.IsString();
      if (isString) text = label.template Get<std::string>();
    } else {
      isString = label.is_string();
      if (isString) text = label.template get<std::string>();
    }
    if (isString) {
      settings.label = text;
    } else {
      complain("the label is not a string");
    }
  }
  return settings;
}

// `listed`: an item of an "entries" list, which holds no list of its own.
template <typename Value>
AnimationSettings animationSettings(const Value& value, const std::string& what, Report& report,
                                    bool strict, bool listed = false) {
  // Reads the playback members first and the "entries" list after them, calling itself once for
  // each item of the list. Members beside the list stay in the outer record, and items are not
  // filled in from them here.
  AnimationSettings settings;
  const auto complain = [&](const std::string& message) {
    if (strict) {
      report.error("map-file", what + ": " + message);
    } else {
      report.warning("bad-extras", what + ": " + message + "; ignored");
    }
  };
  // An absent member gives nullopt silently, and one that is not a number gives nullopt with a
  // complaint. The callers below need only test for a value.
  const auto member = [&](const char* key) -> std::optional<double> {
    bool has;
    std::optional<double> n;
    if constexpr (std::is_same_v<Value, tinygltf::Value>) {
      has = value.Has(key);
      if (has) n = number(value.Get(key));
    } else {
      has = value.contains(key);
      if (has) n = number(value[key]);
    }
    if (has && !n) complain(std::string("\"") + key + "\" is not a number");
    return n;
  };
  // The entry is checked as a whole number before its range, so 1.5 takes the same branch as -1.
  // This is a warning in strict mode too, because the import can go on with the default entry.
  if (const auto n = member("entry")) {
    const std::optional<int> entry = whole<int>(*n);
    if (entry && *entry >= 0 && *entry < refhost::kHostAnimationCount) {
      settings.entry = *entry;
    } else {
      report.warning("animation-entry", what + ": entry " + std::to_string(*n) +
                                            " is outside 0-146; the default is used");
    }
  }
  if (const auto n = member("property")) settings.property = whole<int64_t>(*n);
  if (const auto n = member("nextAnimation")) settings.nextAnimation = whole<int64_t>(*n);
  if (const auto n = member("transitionSpeed")) settings.transitionSpeed = static_cast<float>(*n);
  if (const auto n = member("animationSpeed")) settings.animationSpeed = static_cast<float>(*n);
  bool hasList;
  if constexpr (std::is_same_v<Value, tinygltf::Value>) {
    hasList = value.Has("entries");
  } else {
    hasList = value.contains("entries");
  }
  if (!hasList) return settings;
  // Only the call for a list item sets `listed`, so nesting stops at one level. The item keeps the
  // members read so far and loses just its inner list.
  if (listed) {
    complain("an item of \"entries\" holds \"entries\" of its own");
    return settings;
  }
  const Value* list;
  std::size_t count = 0;
  if constexpr (std::is_same_v<Value, tinygltf::Value>) {
    list = &value.Get("entries");
    if (list->IsArray()) count = list->ArrayLen();
  } else {
    list = &value.at("entries");
    if (list->is_array()) count = list->size();
  }
  // A value that is not an array leaves count at 0, so it ends here together with an empty list.
  // The members beside it, a lone "entry" included, are still returned.
  if (count == 0) {
    complain("\"entries\" is not a list of entries");
    return settings;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = what + ", entries[" + std::to_string(i) + "]";
    const Value* item;
    bool isObject;
    if constexpr (std::is_same_v<Value, tinygltf::Value>) {
      item = &list->Get(static_cast<int>(i));
      isObject = item->IsObject();
    } else {
      item = &list->at(i);
      isObject = item->is_object();
    }
    // A bad item is skipped and the rest are kept, so positions in settings.entries may differ
    // from the indexes that the messages give.
    if (!isObject) {
      complain("entries[" + std::to_string(i) + "] is not an object");
      continue;
    }
    settings.entries.push_back(animationSettings(*item, where, report, strict, true));
  }
  // The list says which entries play the motion; a lone entry beside it would be one more
  // that nobody can tell apart from a slip.
  if (settings.entry && !settings.entries.empty()) {
    complain("\"entry\" beside \"entries\" (list the entry in \"entries\")");
    settings.entry.reset();
  }
  return settings;
}

}  // namespace

// Reads a node's extras leniently: a bad member costs a warning and is left out. Extras that are
// no object, as on a node without any, give settings with nothing set.
NodeSettings nodeSettingsFrom(const tinygltf::Value& extras, const std::string& what,
                              Report& report) {
  if (!extras.IsObject()) return {};
  const tinygltf::Value none;
  NodeSettings settings =
      nodeSettings(extras.Has("tovik_slot") ? extras.Get("tovik_slot") : none,
                   extras.Has("tovik_slot"),
                   extras.Has("tovik_label") ? extras.Get("tovik_label") : none,
                   extras.Has("tovik_label"), what, report, false);
  // A label without a slot names a node of no slot (so our export writes every node of none):
  // glTF readers drop an empty list, so the slots cannot say it themselves.
  if (extras.Has("tovik_label") && !extras.Has("tovik_slot")) settings.slots.emplace();
  return settings;
}

// The lenient counterpart of the map file's animation reading, so its complaints are "bad-extras"
// warnings. A value that is no object gives unset settings without a finding.
AnimationSettings animationSettingsFrom(const tinygltf::Value& value, const std::string& what,
                                        Report& report) {
  if (!value.IsObject()) return {};
  return animationSettings(value, what, report, false);
}

// Problems with the document as a whole return an empty map, while a problem under one name is
// reported and the other names are still read. One pass can thus show several mistakes.
MapFile parseMapFile(const std::string& text, Report& report) {
  MapFile map;
  // The false turns off exceptions: text that does not parse comes back as a discarded value,
  // which the next test catches.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    report.error("map-file", "the map file is not a JSON object");
    return map;
  }
  if (!document.contains("format") || document["format"] != 1) {
    report.error("map-file", "the map file's \"format\" is not 1");
    return map;
  }
  // Both members are checked before either is read, so an "animations" of the wrong type also
  // leaves the nodes unread.
  for (const char* member : {"nodes", "animations"}) {
    if (document.contains(member) && !document[member].is_object()) {
      report.error("map-file", std::string("the map file's \"") + member + "\" is not an object");
      return map;
    }
  }
  if (document.contains("nodes")) {
    for (const auto& [name, value] : document["nodes"].items()) {
      const std::string what = "map file, node \"" + name + "\"";
      if (!value.is_object()) {
        report.error("map-file", what + ": not an object");
        continue;
      }
      const nlohmann::json none;
      // The contains() tests must come before the lookups, since operator[] on a const object
      // needs the key to exist. Unlike in extras, a label without a slot leaves slots unset here.
      // The name is entered even when its slot or label was refused.
      map.nodes[name] =
          nodeSettings(value.contains("slot") ? value["slot"] : none, value.contains("slot"),
                       value.contains("label") ? value["label"] : none, value.contains("label"),
                       what, report, true);
    }
  }
  if (document.contains("animations")) {
    for (const auto& [name, value] : document["animations"].items()) {
      const std::string what = "map file, animation \"" + name + "\"";
      if (!value.is_object()) {
        report.error("map-file", what + ": not an object");
        continue;
      }
      map.animations[name] = animationSettings(value, what, report, true);
    }
  }
  return map;
}

}  // namespace tovik::interchange
