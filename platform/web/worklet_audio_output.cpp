#include "platform/web/worklet_audio_output.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr int kBlockFrames = 1024;  // one post at most; a quarter of the lead or less

WorkletAudioOutput* g_output = nullptr;  // the page has one output

// Makes the worklet's node on the page's context and connects it to the speakers; the
// page calls back into the program when the worklet reports. 0 when it cannot.
// clang-format off
EM_JS(int, WorkletOpen, (), {
  var ctx = Module.SDL2 && Module.SDL2.audioContext;
  if (!ctx || !Module.veltranoWorklet) return 0;
  try {
    var node = new AudioWorkletNode(ctx, 'veltrano-output',
                                    {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
    var out = {node: node, written: 0, played: 0, starved: 0, runsOut: 0, leadMs: 0,
               rate: ctx.sampleRate};
    node.port.onmessage = function(e) {
      out.played = e.data.played;
      out.starved = e.data.starved;
      out.runsOut = e.data.runsOut;
      Module._VeltranoWorkletPump();
      if (Module.veltranoOnReport) Module.veltranoOnReport();
    };
    // Through the page's media element where it made one (shell.html).
    node.connect(Module.veltranoOutputTarget || ctx.destination);
    Module.veltranoOutput = out;
    return 1;
  } catch (e) {
    console.warn('audio: no worklet output: ' + e);
    return 0;
  }
});
// clang-format on

// Frames posted and not yet played.
// clang-format off
EM_JS(int, WorkletQueued, (), {
  var out = Module.veltranoOutput;
  return out ? Math.max(0, out.written - out.played) : 0;
});
// clang-format on

// How many times the worklet has run out of blocks.
// clang-format off
EM_JS(int, WorkletRunsOut, (), {
  var out = Module.veltranoOutput;
  return out ? out.runsOut : 0;
});
// clang-format on

// clang-format off
EM_JS(void, WorkletReportLead, (double ms), {
  if (Module.veltranoOutput) Module.veltranoOutput.leadMs = ms;
});
// clang-format on

// clang-format off
EM_JS(void, WorkletPost, (const float* samples, int frames), {
  var out = Module.veltranoOutput;
  if (!out) return;
  var block = HEAPF32.slice(samples >> 2, (samples >> 2) + 2 * frames);
  out.node.port.postMessage(block, [block.buffer]);
  out.written += frames;
});
// clang-format on

// clang-format off
EM_JS(void, WorkletClose, (), {
  var out = Module.veltranoOutput;
  if (!out) return;
  out.node.port.postMessage('stop');
  out.node.port.onmessage = null;
  out.node.disconnect();
  out.closed = true;
});
// clang-format on

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void VeltranoWorkletPump() {
  if (g_output) g_output->Pump();
}

WorkletAudioOutput::WorkletAudioOutput(Mixer& mixer)
    : mixer_(mixer),
      block_(2 * kBlockFrames, 0.0f),
      lead_frames_(static_cast<int>(std::lround(kLeadSeconds * mixer.OutputSampleRate()))) {}

std::unique_ptr<WorkletAudioOutput> WorkletAudioOutput::Open(Mixer& mixer, std::string* error) {
  if (g_output) {
    if (error) *error = "the page's worklet output is in use";
    return nullptr;
  }
  std::unique_ptr<WorkletAudioOutput> out(new WorkletAudioOutput(mixer));
  if (!WorkletOpen()) {
    if (error) *error = "this page has no audio worklet";
    return nullptr;
  }
  out->open_ = true;
  g_output = out.get();
  out->Pump();
  return out;
}

WorkletAudioOutput::~WorkletAudioOutput() {
  Close();
}

void WorkletAudioOutput::Pump() {
  if (!open_) return;
  const double rate = mixer_.OutputSampleRate();
  const int runs_out = WorkletRunsOut();
  const int floor = static_cast<int>(std::lround(lead_floor_seconds_ * rate));
  if (runs_out != runs_out_) {
    runs_out_ = runs_out;
    const int most = static_cast<int>(std::lround(kMostLeadSeconds * rate));
    lead_frames_ =
        std::min(most, lead_frames_ + static_cast<int>(std::lround(kLeadStepSeconds * rate)));
  }
  const int lead = std::max(lead_frames_, floor);
  if (lead != reported_lead_) {
    reported_lead_ = lead;
    WorkletReportLead(1000.0 * lead / rate);
  }
  for (int queued = WorkletQueued(); queued < lead;) {
    const int n = std::min(kBlockFrames, lead - queued);
    mixer_.Render(block_.data(), n);
    WorkletPost(block_.data(), n);
    queued += n;
  }
}

void WorkletAudioOutput::CoverStalls(double seconds) {
  const double rate = mixer_.OutputSampleRate();
  const int want = static_cast<int>(std::lround(std::min(seconds, kMostLeadSeconds) * rate));
  if (want <= lead_frames_) return;
  lead_frames_ = want;
  Pump();
}

void WorkletAudioOutput::SetLeadFloor(double seconds) {
  lead_floor_seconds_ = std::clamp(seconds, 0.0, kMostLeadSeconds);
}

void WorkletAudioOutput::Close() {
  if (!open_) return;
  open_ = false;
  WorkletClose();
  if (g_output == this) g_output = nullptr;
}

}  // namespace platform
