// The browser's entry to the batch: the page's worker keeps the files and receives the outputs;
// this side asks it for bytes, hands outputs over piece by piece, and answers each run's results
// as JSON with the console apart.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runs/window_bounds.h"
#include "web/batch.h"

namespace {

// The worker's side of the host, in Module.spcHost.
EM_JS(double, hostSizeOf, (int index), { return Module.spcHost.sizeOf(index); });
EM_JS(int, hostRead, (int index, double offset, void* buffer, int size),
      { return Module.spcHost.read(index, offset, buffer, size); });
EM_JS(void, hostRelease, (int index), { Module.spcHost.release(index); });
EM_JS(void, hostWrite, (int key, const unsigned char* bytes, int size),
      { Module.spcHost.write(key, bytes, size); });
EM_JS(void, hostDiscard, (int key), { Module.spcHost.discard(key); });
EM_JS(void, hostProgress, (int done, int total), { Module.spcHost.progress(done, total); });
EM_JS(void, hostPoints, (int key, const double* xs, const double* ys, int count),
      { Module.spcHost.points(key, xs, ys, count); });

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
  void write(int key, const unsigned char* bytes, std::size_t size) override {
    hostWrite(key, bytes, static_cast<int>(size));
  }
  void discard(int key) override { hostDiscard(key); }
  void progress(std::size_t done, std::size_t total) override {
    hostProgress(static_cast<int>(done), static_cast<int>(total));
  }
};

WorkerHost host;
std::unique_ptr<web::Batch> batch;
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

std::string jsonNumber(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", *value);
  return text;
}

std::string fileJson(std::size_t index, const web::FileResult& file) {
  const runs::Outcome& outcome = file.outcome;
  std::string json = "{\"index\":" + std::to_string(index);
  json += ",\"status\":" + jsonString(runs::statusWord(outcome.status));
  json += ",\"points\":" + jsonString(outcome.points);
  json += ",\"firstX\":" + jsonString(outcome.firstX);
  json += ",\"lastX\":" + jsonString(outcome.lastX);
  json += ",\"message\":" + jsonString(outcome.message);
  json += ",\"xUnits\":" + std::to_string(file.xUnits);
  json += ",\"zUnits\":" + std::to_string(file.zUnits);
  json += ",\"outputs\":[";
  for (std::size_t i = 0; i < file.outputs.size(); ++i)
    json += (i > 0 ? ",{\"name\":" : "{\"name\":") + jsonString(file.outputs[i].name) +
            ",\"key\":" + std::to_string(file.outputs[i].key) +
            ",\"trace\":" + std::to_string(file.outputs[i].trace) + "}";
  json += "],\"traces\":[";
  for (std::size_t i = 0; i < file.traces.size(); ++i) {
    const web::TraceResult& trace = file.traces[i];
    json += (i > 0 ? ",{\"trace\":" : "{\"trace\":") + std::to_string(trace.trace);
    json += ",\"z\":" + jsonNumber(trace.z);
    json += ",\"w\":" + jsonNumber(trace.w);
    json += ",\"points\":" + jsonString(trace.points);
    json += ",\"firstX\":" + jsonString(trace.firstX);
    json += ",\"lastX\":" + jsonString(trace.lastX);
    json += ",\"output\":" + jsonString(trace.output);
    json += ",\"message\":" + jsonString(trace.message) + "}";
  }
  return json + "]}";
}

}  // namespace

extern "C" {

/// Starts a batch of `count` files, whose names (UTF-8, any character allowed) lie one after
/// the other in `names`, `lengths[k]` bytes each; returns why it cannot run, empty when it can.
EMSCRIPTEN_KEEPALIVE const char* spc2prnBegin(const char* names, const int* lengths, int count,
                                              const char* low, const char* high, int allTraces,
                                              double runOutputBytes, int plotPoints,
                                              int plotPointsPerTrace) {
  std::vector<std::string> list;
  for (int k = 0; k < count; ++k) {
    list.emplace_back(names, static_cast<std::size_t>(lengths[k]));
    names += lengths[k];
  }
  web::BatchOptions options;
  options.window = {low, high};
  options.reader = allTraces ? web::Reader::TRACES : web::Reader::CONVERTER;
  options.runOutputBytes = runOutputBytes > 0 ? static_cast<std::uint64_t>(runOutputBytes) : 0;
  options.plotPoints = static_cast<std::size_t>(plotPoints);
  options.plotPointsPerTrace = static_cast<std::size_t>(plotPointsPerTrace);
  batch = std::make_unique<web::Batch>(std::move(list), options, host);
  resultText = batch->problem();
  return resultText.c_str();
}

/// Converts the next run: {"done":..., "exitCode":..., "files":[the files it settled]}, each
/// output's plot points handed to the worker before; the run's console through spc2prnConsole.
EMSCRIPTEN_KEEPALIVE const char* spc2prnStep() {
  std::vector<std::size_t> settled = batch->step();
  consoleBytes = batch->takeConsole();
  resultText = "{\"files\":[";
  for (std::size_t k = 0; k < settled.size(); ++k) {
    web::FileResult& file = batch->file(settled[k]);
    for (web::OutputFile& output : file.outputs) {
      // Handed over: the batch keeps no point of them (an assignment would keep their memory).
      std::vector<double> xs = std::move(output.xs), ys = std::move(output.ys);
      hostPoints(output.key, xs.data(), ys.data(), static_cast<int>(xs.size()));
    }
    resultText += (k > 0 ? "," : "") + fileJson(settled[k], file);
  }
  resultText += "],\"done\":" + std::string(batch->finished() ? "true" : "false") +
                ",\"exitCode\":" + std::to_string(batch->exitCode()) + "}";
  return resultText.c_str();
}

/// How many files the next call of spc2prnStep gives the converter.
EMSCRIPTEN_KEEPALIVE int spc2prnNextRunSize() {
  return static_cast<int>(batch->nextRunSize());
}

/// Lets the batch go.
EMSCRIPTEN_KEEPALIVE void spc2prnEnd() {
  batch.reset();
}

EMSCRIPTEN_KEEPALIVE const char* spc2prnConsole() {
  return consoleBytes.data();
}

EMSCRIPTEN_KEEPALIVE int spc2prnConsoleSize() {
  return static_cast<int>(consoleBytes.size());
}

/// The control-file field that reads back as `value`, as spc2prn-tree --window writes it;
/// empty when no field of the converter can hold it.
EMSCRIPTEN_KEEPALIVE const char* spc2prnBoundField(double value) {
  resultText = runs::boundField(value);
  return resultText.c_str();
}
}
