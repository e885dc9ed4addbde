// IniFile::load against two references on the same generated 4 MiB INI file, read from one open
// FILE* that every iteration rewinds:
//  - inih's ini_parse_file with a handler that builds the same kind of document (a hash map of
//    groups, each a hash map of key to value), cleared at the start of each iteration just as
//    IniFile::load clears its document;
//  - a bare loop of 1024-byte fgets calls, the line reading that IniFile itself is built on.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "authoring/plugin_folder_writer.hpp"
#include "bench/allocation_counter.hpp"
#include "bench/scratch_folder.hpp"
#include "config/ini_file.hpp"

namespace tovik_bench {
namespace {

constexpr std::size_t kFileBytes = 4u << 20;
constexpr int kEntriesPerSection = 24;

FILE* iniStream = nullptr;
std::size_t iniBytes = 0;

// Sections of key/value lines of 20 to about 110 bytes, a comment line and a blank line per
// section. Every line is shorter than inih's 200-byte line limit, no line starts with
// whitespace (inih would read it as a continuation) and nothing needs an escape, so both
// parsers read the same entries.
std::string generateIniText() {
  static const char* const kWords[] = {"walk", "run",  "idle", "spin", "hold", "crouch",
                                       "jump", "fall", "land", "turn", "push", "climb"};
  std::string text;
  text.reserve(kFileBytes + 4096);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  char line[256];
  for (int section = 0; text.size() < kFileBytes; ++section) {
    std::snprintf(line, sizeof line, "; group %d of the generated file\n[section_%05d]\n", section,
                  section);
    text += line;
    for (int entry = 0; entry < kEntriesPerSection; ++entry) {
      std::string value = std::to_string(next() % 100000);
      const unsigned words = next() % 12;
      for (unsigned w = 0; w < words; ++w) {
        value += ' ';
        value += kWords[next() % 12];
      }
      std::snprintf(line, sizeof line, "Key_%02d_%u=%s\n", entry, next() % 1000, value.c_str());
      text += line;
    }
    text += '\n';
  }
  return text;
}

// The document inih's handler builds: groups by name, entries by key; a repeated key replaces.
using InihGroup = std::unordered_map<std::string, std::string>;
using InihDocument = std::unordered_map<std::string, InihGroup>;

struct InihBuilder {
  InihDocument document;
  std::string currentName;
  InihGroup* current = nullptr;
};

// inih hands the same section text with every entry of a section: look the group up only when
// it changes.
int storeEntry(void* user, const char* section, const char* name, const char* value) {
  auto* builder = static_cast<InihBuilder*>(user);
  if (builder->current == nullptr || builder->currentName != section) {
    builder->currentName = section;
    builder->current = &builder->document[builder->currentName];
  }
  builder->current->insert_or_assign(name, value);
  return 1;
}

void parseWithInih(InihBuilder& builder) {
  builder.document.clear();
  builder.current = nullptr;
  std::rewind(iniStream);
  ini_parse_file(iniStream, storeEntry, &builder);
}

std::size_t entryCount(const tovik::IniFile& file) {
  std::size_t entries = 0;
  for (const auto& [name, group] : file) entries += group.size();
  return entries;
}

std::size_t entryCount(const InihDocument& document) {
  std::size_t entries = 0;
  for (const auto& [name, group] : document) entries += group.size();
  return entries;
}

// Heap allocations per iteration, as a counter in the results.
void countAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(allocationCount() - before), benchmark::Counter::kAvgIterations);
}

void BM_IniFileLoad(benchmark::State& state) {
  tovik::IniFile file;
  const uint64_t before = allocationCount();
  for (auto _ : state) {
    file.load(iniStream);
    benchmark::DoNotOptimize(file.size());
  }
  countAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * iniBytes));
  state.counters["entries"] = static_cast<double>(entryCount(file));
}
BENCHMARK(BM_IniFileLoad)->Unit(benchmark::kMillisecond);

void BM_InihParseFile(benchmark::State& state) {
  InihBuilder builder;
  const uint64_t before = allocationCount();
  for (auto _ : state) {
    parseWithInih(builder);
    benchmark::DoNotOptimize(builder.document.size());
  }
  countAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * iniBytes));
  state.counters["entries"] = static_cast<double>(entryCount(builder.document));
}
BENCHMARK(BM_InihParseFile)->Unit(benchmark::kMillisecond);

void BM_FgetsLines(benchmark::State& state) {
  char buffer[1024];
  for (auto _ : state) {
    std::rewind(iniStream);
    unsigned lines = 0;
    while (std::fgets(buffer, sizeof buffer, iniStream) != nullptr) lines += buffer[0] != 0;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * iniBytes));
}
BENCHMARK(BM_FgetsLines)->Unit(benchmark::kMillisecond);

// Not a figure: the least any parser that builds this document does. fgets, the split at the
// first "=" and the same two-level hash map, with none of the grammar (no escapes, comments or
// NUL handling). It shows how much of IniFile::load is the document rather than the reading.
void BM_FgetsSplitStore(benchmark::State& state) {
  char buffer[1024];
  InihDocument document;
  const uint64_t before = allocationCount();
  for (auto _ : state) {
    document.clear();
    std::rewind(iniStream);
    InihGroup* current = &document[std::string()];
    while (std::fgets(buffer, sizeof buffer, iniStream) != nullptr) {
      const char* const line = buffer;
      std::size_t length = std::strlen(buffer);
      while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) --length;
      if (length == 0 || buffer[0] == ';') continue;
      if (buffer[0] == '[') {
        const void* close = std::memchr(buffer, ']', length);
        if (close != nullptr) {
          current = &document[std::string(line + 1, static_cast<const char*>(close))];
          continue;
        }
      }
      const char* const end = line + length;
      const auto* split = static_cast<const char*>(std::memchr(line, '=', length));
      if (split == nullptr) split = end;
      std::string value = split < end ? std::string(split + 1, end) : std::string();
      current->insert_or_assign(std::string(line, split), std::move(value));
    }
    benchmark::DoNotOptimize(document.size());
  }
  countAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * iniBytes));
  state.counters["entries"] = static_cast<double>(entryCount(document));
}
BENCHMARK(BM_FgetsSplitStore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik_bench

int main(int argc, char** argv) {
  tovik_bench::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const tovik_bench::ScratchFolder scratch("ini");
  const std::filesystem::path path = scratch.path() / "generated.ini";
  const std::string text = tovik_bench::generateIniText();
  tovik::authoring::writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  tovik_bench::iniBytes = text.size();
  tovik_bench::iniStream = std::fopen(path.c_str(), "r");
  if (tovik_bench::iniStream == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }

  // Both parsers must build the same document, or the comparison means nothing.
  tovik::IniFile file;
  file.load(tovik_bench::iniStream);
  tovik_bench::InihBuilder builder;
  tovik_bench::parseWithInih(builder);
  const std::size_t ours = tovik_bench::entryCount(file);
  const std::size_t theirs = tovik_bench::entryCount(builder.document);
  bool same = ours == theirs && ours != 0 && file.size() == builder.document.size() + 1;
  for (const auto& [name, group] : builder.document) {
    const tovik::IniGroup* match = file.findGroup(name);
    same = same && match != nullptr;
    for (const auto& [key, value] : group) {
      const std::pmr::string* found = match ? match->find(key) : nullptr;
      same = same && found != nullptr && std::string_view(*found) == value;
    }
  }
  // IniFile always has the root group; the file has no root entries.
  if (!same) {
    std::fprintf(stderr, "the parsers disagree: %zu entries in %zu groups against %zu in %zu\n",
                 ours, file.size(), theirs, builder.document.size());
    return 1;
  }
  std::fprintf(stderr, "generated INI: %zu bytes, %zu groups, %zu entries\n", text.size(),
               builder.document.size(), theirs);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fclose(tovik_bench::iniStream);
  return 0;
}
