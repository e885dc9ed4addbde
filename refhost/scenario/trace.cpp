/*
 * Writes the record of a run as one JSON document, sent to the stream in pieces: begin opens it,
 * writeFrame adds an entry per frame and finish closes it, so the text is valid only when they are
 * called in that order. Object names and after-image numbers live across frames, keyed by address,
 * while the jiggle maps are rebuilt for each frame and set-ups are gathered until the next entry.
 * An entry mixes the frame's record with host state read at the time of writing, so writeFrame has
 * to run before the host goes on to another frame.
 */
#include "refhost/scenario/trace.hpp"

#include <algorithm>
#include <cstdio>

#include "catalogue/model_slots.hpp"
#include "host/host_variables.hpp"
#include "jiggle/jiggle_driver.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "refhost/routines/character_routines.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/game/players.hpp"
#include "refhost/routines/routines.hpp"
#include "refhost/game/scheduler.hpp"
#include "refhost/routines/texture_store.hpp"

namespace refhost::scenario {

namespace {

// Eight digits padded with zeros, from the low 32 bits: 0x1234 gives 0x00001234. With the prefix
// and the closing zero that takes 11 of the 16 bytes.
std::string hexText(uintptr_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  return text;
}

// Serves object pointers only. A function pointer does not convert to const void*, so writeFrame
// casts the node callback to uintptr_t and uses the other overload.
std::string hexText(const void* pointer) { return hexText(reinterpret_cast<uintptr_t>(pointer)); }

TraceJson triple(const Vector3& v) { return TraceJson::array({v.x, v.y, v.z}); }

TraceJson angles(const tovik::EntityRecord& entity) {
  return TraceJson::array({entity.rotationX, entity.rotationY, entity.rotationZ});
}

// The id functions return an empty string for a null pointer, and this turns it into JSON null, so
// a reader can tell "none" from a name.
TraceJson nullable(const std::string& text) {
  return text.empty() ? TraceJson(nullptr) : TraceJson(text);
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// DrawSource grows. The question mark is reached only by a value outside those listed.
const char* sourceId(DrawSource source) {
  switch (source) {
    case DrawSource::chunkModel:
      return "chunkModel";
    case DrawSource::nodeTree:
      return "nodeTree";
    case DrawSource::alternateCharacter:
      return "alternateCharacter";
    case DrawSource::hostPlayerDisplay:
      return "hostPlayerDisplay";
  }
  return "?";
}

// Only chunkModel needs a second look: the same source counts as visible inside a draw action and
// as direct outside one. The other sources map to one pass each.
const char* passName(const DrawRecord& draw) {
  switch (draw.source) {
    case DrawSource::chunkModel:
      return draw.inDrawAction ? "visible" : "direct";
    case DrawSource::nodeTree:
      return "extra";
    case DrawSource::alternateCharacter:
      return "alternate";
    case DrawSource::hostPlayerDisplay:
      return "host";
  }
  return "?";
}

// Lists are told apart by address, not by content. One that is none of the three host lists is
// shown by its address.
TraceJson texlistName(const tovik::HostTexlist* list) {
  if (list == nullptr) return nullptr;
  if (list == &tovik::hostTexlistStandard) return "standard";
  if (list == &tovik::hostTexlistAlternate) return "alternate";
  if (list == &tovik::hostTexlistMetal) return "metal";
  return hexText(list);
}

// Positions and normals are written as two separate lists in the same order, so entry i of both
// belongs to the same vertex.
TraceJson vertexList(const std::vector<ChunkVertex>& vertices, bool normals) {
  TraceJson list = TraceJson::array();
  for (const ChunkVertex& vertex : vertices) {
    list.push_back(triple(normals ? vertex.normal : vertex.position));
  }
  return list;
}

const char* wrapName(TextureWrap wrap) {
  switch (wrap) {
    case TextureWrap::repeat:
      return "repeat";
    case TextureWrap::clampToEdge:
      return "clampToEdge";
    case TextureWrap::mirroredRepeat:
      return "mirroredRepeat";
  }
  return "?";
}

// The drawn chunks of a face list, null for a model without one.
TraceJson faceList(const CataloguedModel& model) {
  if (!model.hasFaceList) return nullptr;
  // A model that has a face list without chunks gives an empty array, which stays distinct from
  // the null above.
  TraceJson chunks = TraceJson::array();
  for (const FaceChunk& chunk : model.faces.chunks) {
    TraceJson triangles = TraceJson::array();
    for (const auto& triangle : chunk.triangles) {
      triangles.push_back(TraceJson::array({triangle[0], triangle[1], triangle[2]}));
    }
    TraceJson entry = {{"colour", TraceJson::array({chunk.colour[0], chunk.colour[1],
                                                    chunk.colour[2], chunk.colour[3]})},
                       {"triangles", std::move(triangles)},
                       {"texture", chunk.texture ? TraceJson(*chunk.texture) : TraceJson()}};
    // The wrap member is present only for a textured chunk; an untextured one has a null texture
    // and no wrap.
    if (chunk.texture) {
      entry["wrap"] = TraceJson::array({wrapName(chunk.wrapU), wrapName(chunk.wrapV)});
    }
    chunks.push_back(std::move(entry));
  }
  return chunks;
}

// Null means the model carries no coordinates at all; an empty array would mean that they are
// present but none are listed.
TraceJson coordinateList(const TextureCoordinates& uvs) {
  if (!uvs.present) return nullptr;
  TraceJson list = TraceJson::array();
  for (const TextureCoordinate& uv : uvs.coordinates) list.push_back(TraceJson::array({uv.u, uv.v}));
  return list;
}

// What each face chunk of `faces` drew with under the draw's texture list, when one of them is
// textured; null otherwise.
TraceJson faceTextures(const FaceList& faces, const tovik::HostTexlist* list) {
  const auto uses = faceTexturesOf(faces, list, textureStore());
  // This also holds for an empty list, so a model without face chunks gives null rather than an
  // empty array.
  if (std::none_of(uses.begin(), uses.end(), [](const auto& use) { return use.has_value(); })) {
    return nullptr;
  }
  TraceJson entries = TraceJson::array();
  for (const auto& use : uses) {
    // An untextured chunk keeps its place as null, so the position in the array still tells which
    // chunk an entry belongs to.
    if (!use) {
      entries.push_back(nullptr);
      continue;
    }
    // The list and the file can each be null while the texture number is still given, so a texture
    // that was asked for but not drawn remains visible in the trace.
    entries.push_back({{"list", use->list ? TraceJson(textureListName(*use->list)) : TraceJson()},
                       {"texture", use->texture},
                       {"file", use->drawn != nullptr ? TraceJson(use->drawn->file) : TraceJson()}});
  }
  return entries;
}

const tovik::JiggleTracker* trackerOf(const Player& player) {
  // The player's pointer can outlast the object, so the scheduler is asked whether it is live
  // before anything is read through it. Null therefore means no driver or a dead one.
  if (player.jiggleDriver == nullptr || !scheduler().isLive(player.jiggleDriver)) return nullptr;
  return static_cast<const tovik::JiggleTracker*>(player.jiggleDriver->auxiliary);
}

// The lean as the host sees it: the angle of the hostRotateX call made at the torso lean node
// during a player's display, in the visible pass (inside hostDrawBegin .. hostDrawEnd) and in
// the tracking pass (outside it).
struct Lean {
  // Null until a matching call is seen, which keeps a pass without a lean call apart from a lean
  // of 0.
  TraceJson visible = nullptr;
  TraceJson tracking = nullptr;
};

// Walks the calls in order and returns one entry per object that made a matching call. For begin,
// rotate by 100, end, rotate by 200, the object gets visible 100 and tracking 200. A null lean
// node matches nothing, so the map stays empty.
std::unordered_map<const tovik::HostObject*, Lean> leansOf(const FrameRecord& frame,
                                                           const tovik::ObjectNode* leanNode) {
  std::unordered_map<const tovik::HostObject*, Lean> leans;
  int drawDepth = 0;
  for (const RoutineCall& call : frame.calls) {
    // The depth is counted before calls are filtered, since begin and end are not rotate calls and
    // would be skipped below. A depth rather than a flag keeps nested pairs right.
    if (call.routine == HostRoutine::drawBegin) ++drawDepth;
    if (call.routine == HostRoutine::drawEnd) --drawDepth;
    if (call.routine != HostRoutine::rotateX || leanNode == nullptr || call.posedNode != leanNode ||
        call.running.phase != ObjectPhase::display) {
      continue;
    }
    Lean& lean = leans[call.running.object];
    TraceJson& pass = drawDepth > 0 ? lean.visible : lean.tracking;
    // The first call of each pass is kept; later ones find a value and change nothing. The raw
    // word is read as signed, so 0xFFFFFFFF is written as -1.
    if (pass.is_null()) pass = static_cast<int32_t>(call.words[1]);
  }
  return leans;
}

// The players' objects are named afresh at each use: a player's driver may be replaced.
std::string playerObjectName(const tovik::HostObject* object) {
  // Must not be given null: a player without a driver holds a null pointer and would match it.
  // objectName returns before calling this for null, and the other caller passes live objects.
  for (int index = 0; index < kMaxPlayers; ++index) {
    const Player* player = players().find(index);
    if (player == nullptr) continue;
    if (player->object == object) return "player " + std::to_string(index);
    if (player->jiggleDriver == object) return "jiggle driver " + std::to_string(index);
  }
  return {};
}

}  // namespace

// Each list runs over the full span of the store, so the array position equals the texture index.
// An entry is null when the store has none, has a width and height when its image was loaded, and
// otherwise has the error.
TraceJson texturesHeader(const std::string& folder) {
  const TextureStore& store = textureStore();
  TraceJson textures = {{"folder", folder}};
  for (TextureListKind kind : kTextureListKinds) {
    TraceJson entries = TraceJson::array();
    for (std::size_t index = 0; index < store.span(); ++index) {
      const HostTexture* texture = store.entry(kind, index);
      if (texture == nullptr) {
        entries.push_back(nullptr);
      } else if (texture->image) {
        entries.push_back({{"file", texture->file},
                           {"width", texture->image->width},
                           {"height", texture->image->height}});
      } else {
        entries.push_back({{"file", texture->file}, {"error", texture->error}});
      }
    }
    textures[textureListName(kind)] = std::move(entries);
  }
  return textures;
}

Tracer::Tracer(std::ostream& out, FolderView& view) : out_(out), view_(view) {}

// Leaves both the outer object and the frames array open for writeFrame and finish. The header
// should not bring members called models or frames, as they would then appear twice.
void Tracer::begin(const TraceJson& header) {
  out_ << "{";
  for (const auto& [key, value] : header.items()) {
    // The key goes through the JSON type as well, which quotes and escapes it. The comma can
    // follow every member because models comes after them.
    out_ << TraceJson(key).dump() << ":" << value.dump() << ",\n";
  }
  TraceJson models = TraceJson::object();
  for (const auto& [id, model] : view_.models()) {
    models[id] = {{"file", model.file},
                  {"offset", model.offset},
                  {"node", model.node},
                  {"vertices", vertexList(model.vertices, false)},
                  {"normals", vertexList(model.vertices, true)},
                  {"uvs", coordinateList(model.uvs)},
                  {"faces", faceList(model)},
                  {"skippedFaceChunks", model.faces.skippedChunks}};
  }
  out_ << "\"models\":" << models.dump() << ",\n\"frames\":[\n";
}

// An object made by the scenario has to be named before the next frame is written; otherwise
// nameNewObjects takes it for an after-image and numbers it. A second name for the same object
// replaces the first.
void Tracer::nameObject(const tovik::HostObject* object, std::string name) {
  if (object != nullptr) names_[object] = std::move(name);
}

// Has to be called right after the set-up it describes, because the register check and the metal
// flag are read as they stand now. The entry waits in setUps_ and goes out with the next frame
// written.
void Tracer::noteSetUp(int index) {
  const Player* player = players().find(index);
  if (player == nullptr) return;
  const RegisterCheck& check = registerCheck();
  setUps_.push_back(
      {{"player", index},
       {"metalFlag", tovik::hostMetalFlag},
       {"animationTable", nullable(view_.tableName(player->character->animationTable))},
       {"character", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(player->character))},
       {"registers",
        {{"ecx", check.ecx},
         {"edx", check.edx},
         {"ebx", check.ebx},
         {"esi", check.esi},
         {"edi", check.edi},
         {"ebp", check.ebp},
         {"argumentThroughEsp", check.argumentThroughEsp}}},
       {"completions", check.completions}});
}

// Players are asked first and their names are not stored, so a replaced driver is named correctly.
// Then come the stored names, and an object known to neither is shown by its address.
std::string Tracer::objectName(const tovik::HostObject* object) const {
  if (object == nullptr) return "none";
  if (std::string name = playerObjectName(object); !name.empty()) return name;
  const auto found = names_.find(object);
  return found != names_.end() ? found->second : hexText(object);
}

// Every object that neither the host's players nor the scenario made was spawned by the
// plug-in through hostSpawnObject: an after-image.
void Tracer::nameNewObjects() {
  const auto spawnerMain = reinterpret_cast<tovik::HostObjectRoutine>(TOVIK_HOST_AFTER_IMAGE_MAIN);
  for (tovik::HostObject* object : scheduler().liveObjects()) {
    if (names_.count(object) != 0 || !playerObjectName(object).empty()) continue;
    // A spawner is recognised by its main routine and gets a fixed name without a number, so
    // several live spawners share that name.
    if (scheduler().mainRoutine(object) == spawnerMain) {
      names_[object] = "after-image spawner";
      continue;
    }
    // The counter only goes up, so a number is not given again after its object has died. If
    // images 1 and 2 exist and 1 ends, the next new one is 3.
    const int id = ++afterImagesSeen_;
    names_[object] = "after-image " + std::to_string(id);
    afterImageIds_[object] = id;
  }
}

// The maps are keyed by address, and a new object may be placed where a dead one was. Without this
// it would inherit the old name or number.
void Tracer::forgetDeadObjects() {
  std::erase_if(names_, [](const auto& entry) { return !scheduler().isLive(entry.first); });
  std::erase_if(afterImageIds_, [](const auto& entry) { return !scheduler().isLive(entry.first); });
}

// The jiggle's working copy is looked up first and named after its player, for example jiggle/3.
// This relies on the map that writeFrame builds for the current frame. A model that the view
// cannot name either is shown by its address.
std::string Tracer::modelId(const void* model) const {
  if (model == nullptr) return {};
  if (const auto jiggle = jiggleModels_.find(model); jiggle != jiggleModels_.end()) {
    return "jiggle/" + std::to_string(jiggle->second);
  }
  const std::string id = view_.idOf(model);
  return id.empty() ? hexText(model) : id;
}

std::string Tracer::nodeId(const void* node) const {
  if (node == nullptr) return {};
  const std::string id = view_.idOf(node);
  return id.empty() ? hexText(node) : id;
}

// Uses the render state stored with the draw, not the host's present state, which later draws may
// have changed. The jiggle maps and object names must be up to date before the call.
TraceJson Tracer::draw(const DrawRecord& record) const {
  const RenderState& state = record.state;
  const std::string model = modelId(record.model);
  TraceJson draw = {
      {"object", objectName(record.running.object)},
      {"phase", objectPhaseName(record.running.phase)},
      {"source", sourceId(record.source)},
      {"pass", passName(record)},
      {"node", nullable(nodeId(record.node))},
      {"model", nullable(model)},
      {"matrix", TraceJson(record.matrix)},
      {"texlist", texlistName(state.texlist)},
      {"constantMaterial",
       state.constantMaterialSet
           ? TraceJson::array({state.constantMaterial[0], state.constantMaterial[1],
                               state.constantMaterial[2], state.constantMaterial[3]})
           : TraceJson(nullptr)},
      {"blend", TraceJson::array({state.blendFactors[0], state.blendFactors[1]})},
      {"effectMode", state.effectMode},
      {"effectDepth", state.effectDrawDepth},
      {"renderFlags", TraceJson::array({state.renderFlags, state.renderFlagMask})},
      {"drawFlag", state.drawFlag},
      {"drawMode", state.drawMode},
      {"drawActionFlag", record.inDrawAction ? TraceJson(record.drawActionFlag) : TraceJson()},
      {"altDrawValue", record.altDrawValue},
  };
  // Models of the catalogue are given once, in the header; any other (the jiggle's working
  // copy), and a draw that closed a skin, with the vertices it had at this draw.
  const std::string first = model.substr(0, model.find('|'));
  // The lookup key is the id up to the first bar, or the whole id when there is none, because find
  // then yields npos. A jiggle id or a bare address is not a catalogue key, so the vertices are
  // written for these.
  if (record.closedSkin || (!record.vertices.empty() && view_.models().count(first) == 0)) {
    draw["vertices"] = vertexList(record.vertices, false);
    draw["normals"] = vertexList(record.vertices, true);
  }
  if (record.skin) {
    draw["skin"] = {{"closed", record.closedSkin},
                    {"skippedChunks", record.skin->skippedChunks},
                    {"droppedInfluences", record.skin->droppedInfluences},
                    {"unweightedVertices", record.skin->unweightedVertices}};
  }
  // The jiggle's copy shares its source's face list and keeps its vertex order.
  std::string facesId = first;
  // For a jiggle draw the faces are looked up under the source model's id. The facesOf member
  // keeps that id in full, while the lookup takes only the part before the first bar.
  if (const auto source = jiggleSources_.find(record.model); source != jiggleSources_.end()) {
    facesId = view_.idOf(source->second);
    draw["facesOf"] = nullable(facesId);
    facesId = facesId.substr(0, facesId.find('|'));
  }
  // A model outside the catalogue has no known face list, so the member is left out, as it is when
  // no chunk is textured.
  if (const auto faces = view_.models().find(facesId); faces != view_.models().end()) {
    if (TraceJson textures = faceTextures(faces->second.faces, state.texlist); !textures.is_null()) {
      draw["faceTextures"] = std::move(textures);
    }
  }
  return draw;
}

// Fields of the records are read as they stand after the frame; only the lean comes from the
// recorded calls.
TraceJson Tracer::playerEntries(const FrameRecord& frame) const {
  const auto leans = leansOf(frame, view_.pluginNodeOfSlot(tovik::kLeanTorsoSlot));
  TraceJson list = TraceJson::array();
  for (int index = 0; index < kMaxPlayers; ++index) {
    const Player* player = players().find(index);
    // Missing players are skipped, so with players 0 and 3 the second entry is player 3. Readers
    // have to go by the index member, not by the position.
    if (player == nullptr) continue;
    const tovik::EntityRecord& entity = *player->entity;
    const tovik::CharacterRecord& character = *player->character;
    const Playback& playback = player->playback;
    const auto lean = leans.find(player->object);
    // Stays null when there is no live driver or when the driver has no instance yet. The driver
    // member below tells these two cases apart.
    TraceJson jiggle = nullptr;
    const tovik::JiggleTracker* tracker = trackerOf(*player);
    if (tracker != nullptr && tracker->instance != nullptr) {
      const tovik::JiggleInstance& instance = *tracker->instance;
      jiggle = {{"type", instance.type},
                {"speed", instance.speed},
                {"phase", instance.phase},
                {"slowBlendFrames", instance.slowBlendFrames},
                {"previousPosition", triple(tracker->previousPosition)},
                {"currentPosition", triple(tracker->currentPosition)}};
    }
    list.push_back({
        {"index", index},
        {"action", entity.action},
        {"status", entity.statusBits},
        {"byte6", entity.moreStatusBits},
        {"rotation", angles(entity)},
        {"position", triple(entity.position)},
        {"animation", character.animationNumber},
        {"alternateAnimation", character.alternateAnimationNumber},
        {"animationMode", character.animationMode},
        {"animationFrame", character.animationFrame},
        {"animationTable", nullable(view_.tableName(character.animationTable))},
        {"entry", playback.entry != kNoEntry ? TraceJson(playback.entry) : TraceJson()},
        {"speed", playback.hasSpeed ? TraceJson(playback.speed) : TraceJson()},
        {"transitionWeight", playback.transitionWeight},
        {"motionFrame", playback.motionFrame},
        {"extraModels", character.extraModelBits},
        {"override", character.overrideBits},
        {"point15", triple(character.leftFootPoint)},
        {"point16", triple(character.rightFootPoint)},
        {"direction15", triple(character.leftFootDirection)},
        {"direction16", triple(character.rightFootDirection)},
        {"lean",
         {{"visible", lean != leans.end() ? lean->second.visible : TraceJson()},
          {"tracking", lean != leans.end() ? lean->second.tracking : TraceJson()}}},
        {"driver", tracker != nullptr},
        {"jiggle", jiggle},
    });
  }
  return list;
}

// Relies on nameNewObjects having run for this frame; without it a fresh spawner would be listed
// by its address.
TraceJson Tracer::spawners() const {
  const auto spawnerMain = reinterpret_cast<tovik::HostObjectRoutine>(TOVIK_HOST_AFTER_IMAGE_MAIN);
  TraceJson list = TraceJson::array();
  for (tovik::HostObject* object : scheduler().liveObjects()) {
    if (scheduler().mainRoutine(object) != spawnerMain) continue;
    list.push_back(
        {{"name", objectName(object)}, {"remainingCount", object->entity->remainingCount}});
  }
  return list;
}

TraceJson Tracer::afterImages() const {
  TraceJson list = TraceJson::array();
  for (tovik::HostObject* object : scheduler().liveObjects()) {
    // Only numbered objects are after-images, so players, drivers, spawners and objects named by
    // the scenario drop out here. The entries follow the order of the scheduler's live list.
    const auto id = afterImageIds_.find(object);
    if (id == afterImageIds_.end()) continue;
    const tovik::EntityRecord& entity = *object->entity;
    list.push_back({{"id", id->second},
                    {"opacity", entity.opacity},
                    {"position", triple(entity.position)},
                    {"rotation", angles(entity)},
                    {"spawnFrame", entity.spawnFrame}});
  }
  return list;
}

// The order of the steps matters: trees are learned, the jiggle maps rebuilt and new objects named
// before any draw is converted, because draw looks up all three.
void Tracer::writeFrame(const FrameRecord& frame) {
  // Learn the plug-in's trees from what it handed the host this frame, while no jiggle swap is
  // in force.
  for (const RoutineCall& call : frame.calls) {
    // The recorded words are raw arguments, so the first is turned back into a pointer. What it
    // points to must still exist when the frame is written.
    if (call.routine == HostRoutine::drawAction && call.words[0] != 0) {
      view_.learnTree(reinterpret_cast<const tovik::Action*>(call.words[0])->object);
    } else if (call.routine == HostRoutine::drawNodeTree) {
      view_.learnTree(reinterpret_cast<const tovik::ObjectNode*>(call.words[0]));
    }
  }
  // Working copies belong to drivers that may be replaced between frames. An entry left from an
  // earlier frame could give a reused address the wrong player.
  jiggleModels_.clear();
  jiggleSources_.clear();
  for (int index = 0; index < kMaxPlayers; ++index) {
    const Player* player = players().find(index);
    const tovik::JiggleTracker* tracker = player != nullptr ? trackerOf(*player) : nullptr;
    if (tracker != nullptr && tracker->instance != nullptr &&
        tracker->instance->workingNode != nullptr) {
      jiggleModels_[tracker->instance->workingNode->model] = index;
      // Without a source node the copy still gets its jiggle name, but its draws carry no facesOf
      // member.
      if (tracker->instance->sourceNode != nullptr) {
        jiggleSources_[tracker->instance->workingNode->model] =
            tracker->instance->sourceNode->model;
      }
    }
  }
  nameNewObjects();

  TraceJson draws = TraceJson::array();
  for (const DrawRecord& record : frame.draws) draws.push_back(draw(record));
  TraceJson calls = TraceJson::object();
  // Runs over the enumerators by number, so ownJiggleDriverMain has to stay the last one; a
  // routine placed after it would not be counted.
  for (int routine = 0; routine <= static_cast<int>(HostRoutine::ownJiggleDriverMain); ++routine) {
    const auto which = static_cast<HostRoutine>(routine);
    // Routines that were not called are left out, so a missing name means a count of 0.
    if (const std::size_t count = frame.callCount(which); count != 0) {
      calls[routineName(which)] = count;
    }
  }
  const TraceJson entry = {
      {"frame", frame.number},
      {"setUps", setUps_},
      {"draws", draws},
      {"players", playerEntries(frame)},
      {"afterImages", afterImages()},
      {"spawners", spawners()},
      {"host",
       {{"metalFlag", tovik::hostMetalFlag},
        {"frameHeld", frameHeldFlag()},
        {"watchedValue", watchedValueRecord().value},
        {"watchedCache", tovik::hostWatchedCache},
        {"altDrawSwitch", tovik::hostAltDrawSwitch},
        {"altDrawValue", tovik::hostAltDrawValue},
        {"nodeCallback",
         tovik::hostNodeCallback != nullptr
             ? TraceJson(hexText(reinterpret_cast<uintptr_t>(tovik::hostNodeCallback)))
             : TraceJson()},
        {"matrixStackDepth", frame.matrixStackDepth},
        {"matrixStackFaults", frame.matrixStackFaults}}},
      {"calls", calls},
  };
  // The separator goes in front of each entry but the first, because JSON allows no comma after
  // the last one and the number of frames is not known here.
  out_ << (firstFrame_ ? "" : ",\n") << entry.dump();
  firstFrame_ = false;
  // Reset to an empty array rather than null, so a frame without set-ups is written with an empty
  // list.
  setUps_ = TraceJson::array();
  // Comes last so that an object already named that died during this frame still has its name in
  // the draws above.
  forgetDeadObjects();
}

// Closes the array and the object that begin left open. With no frame written the array is simply
// empty and the document is still valid.
void Tracer::finish() { out_ << "\n]}\n"; }

}  // namespace refhost::scenario
