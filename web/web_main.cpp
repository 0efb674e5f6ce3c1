// The browser's entry to the batch: the page's worker keeps the files and receives the outputs;
// this side asks it for bytes and hands back results as JSON and the console as bytes.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "web/batch.h"

namespace {

// The worker's side of the host, in Module.spcHost.
EM_JS(double, hostSizeOf, (int index), { return Module.spcHost.sizeOf(index); });
EM_JS(int, hostRead, (int index, double offset, void* buffer, int size),
      { return Module.spcHost.read(index, offset, buffer, size); });
EM_JS(void, hostRelease, (int index), { Module.spcHost.release(index); });
EM_JS(void, hostDeliver, (int key, const unsigned char* bytes, int size),
      { Module.spcHost.deliver(key, bytes, size); });
EM_JS(void, hostDiscard, (int key), { Module.spcHost.discard(key); });
EM_JS(void, hostProgress, (int done, int total), { Module.spcHost.progress(done, total); });

class WorkerHost : public web::BatchHost {
 public:
  std::int64_t sizeOf(std::size_t index) override {
    return static_cast<std::int64_t>(hostSizeOf(static_cast<int>(index)));
  }
  std::int64_t read(std::size_t index, std::uint64_t offset, void* buffer,
                    std::size_t size) override {
    return static_cast<std::int64_t>(hostRead(static_cast<int>(index), static_cast<double>(offset),
                                              buffer, static_cast<int>(size)));
  }
  void release(std::size_t index) override { hostRelease(static_cast<int>(index)); }
  void deliver(int key, const unsigned char* bytes, std::size_t size) override {
    hostDeliver(key, bytes, static_cast<int>(size));
  }
  void discard(int key) override { hostDiscard(key); }
  void progress(std::size_t done, std::size_t total) override {
    hostProgress(static_cast<int>(done), static_cast<int>(total));
  }
};

std::string resultText;
std::string consoleBytes;

// A quoted JSON string; the texts are the page's own names (UTF-8) and the converter's messages.
std::string jsonString(std::string_view text) {
  std::string json = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string resultJson(const web::BatchResult& result) {
  std::string json = "{\"exitCode\":" + std::to_string(result.exitCode) +
                     ",\"problem\":" + jsonString(result.problem) + ",\"files\":[";
  for (std::size_t k = 0; k < result.files.size(); ++k) {
    const web::FileResult& file = result.files[k];
    const runs::Outcome& outcome = file.outcome;
    json += (k > 0 ? ",{" : "{");
    json += "\"status\":" + jsonString(runs::statusWord(outcome.status));
    json += ",\"points\":" + jsonString(outcome.points);
    json += ",\"firstX\":" + jsonString(outcome.firstX);
    json += ",\"lastX\":" + jsonString(outcome.lastX);
    json += ",\"message\":" + jsonString(outcome.message);
    json += ",\"xUnits\":" + std::to_string(file.xUnits);
    json += ",\"outputs\":[";
    for (std::size_t i = 0; i < file.outputs.size(); ++i)
      json += (i > 0 ? ",{\"name\":" : "{\"name\":") + jsonString(file.outputs[i].name) +
              ",\"key\":" + std::to_string(file.outputs[i].key) + "}";
    json += "],\"traces\":[";
    for (std::size_t i = 0; i < file.traces.size(); ++i) {
      const web::TraceResult& trace = file.traces[i];
      json += (i > 0 ? ",{\"trace\":" : "{\"trace\":") + std::to_string(trace.trace);
      json += ",\"points\":" + jsonString(trace.points);
      json += ",\"firstX\":" + jsonString(trace.firstX);
      json += ",\"lastX\":" + jsonString(trace.lastX);
      json += ",\"output\":" + jsonString(trace.output);
      json += ",\"message\":" + jsonString(trace.message) + "}";
    }
    json += "]}";
  }
  return json + "]}";
}

}  // namespace

extern "C" {

/// Converts the files named in `names` (one a line); the result as JSON, the console apart.
EMSCRIPTEN_KEEPALIVE const char* spc2prnConvert(const char* names, const char* low,
                                                const char* high, int allTraces) {
  std::vector<std::string> list;
  std::string all(names);
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    list.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  WorkerHost host;
  web::BatchResult result = web::convertBatch(
      list, {low, high}, allTraces ? web::Reader::TRACES : web::Reader::CONVERTER, host);
  consoleBytes = std::move(result.console);
  resultText = resultJson(result);
  return resultText.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* spc2prnConsole() {
  return consoleBytes.data();
}

EMSCRIPTEN_KEEPALIVE int spc2prnConsoleSize() {
  return static_cast<int>(consoleBytes.size());
}
}
