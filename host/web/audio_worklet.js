// The program's sound on the browser's audio thread. The page's thread renders the mixer
// ahead and posts blocks (interleaved stereo Float32Arrays) through the port; they are
// played in order here, so a busy page thread costs nothing until the blocks run out.
// Every few render quanta the processor tells the page how much it has played, which is
// what the page tops the queue up against.
'use strict';

class VeltranoOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.offset = 0;  // frames of blocks[0] already played
    this.played = 0;  // frames taken from the blocks
    this.starved = 0;  // frames of silence because no block was there, after the first one
    this.runsOut = 0;  // times it ran out of blocks
    this.starving = false;
    this.started = false;
    this.stopped = false;
    this.sinceReport = 0;
    this.port.onmessage = e => {
      if (e.data === 'stop') {
        this.stopped = true;
        return;
      }
      this.blocks.push(e.data);
      this.started = true;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out.length > 1 ? out[1] : out[0];
    const n = left.length;
    let i = 0;
    while (i < n && this.blocks.length > 0) {
      const block = this.blocks[0];
      const take = Math.min((block.length >> 1) - this.offset, n - i);
      for (let k = 0, s = 2 * this.offset; k < take; ++k, s += 2) {
        left[i + k] = block[s];
        right[i + k] = block[s + 1];
      }
      i += take;
      this.offset += take;
      if (2 * this.offset >= block.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    this.played += i;
    const short = i < n && this.started;
    if (short) this.starved += n - i;  // the rest of the output stays silent
    if (short && !this.starving) ++this.runsOut;
    this.starving = short;
    this.sinceReport += n;
    if (this.sinceReport >= 1024 || short) {
      this.sinceReport = 0;
      this.port.postMessage({played: this.played, starved: this.starved, runsOut: this.runsOut});
    }
    return !this.stopped;
  }
}

registerProcessor('veltrano-output', VeltranoOutput);

// What reaches the speakers, for the browser test: records its input's first channel
// between 'start' and 'stop' and posts it in blocks, then 'stopped'. Outputs silence.
class VeltranoTap extends AudioWorkletProcessor {
  constructor() {
    super();
    this.recording = false;
    this.block = new Float32Array(4096);
    this.filled = 0;
    this.port.onmessage = e => {
      if (e.data === 'start') {
        this.recording = true;
      } else if (e.data === 'stop') {
        this.recording = false;
        this.flush();
        this.port.postMessage('stopped');
      }
    };
  }

  flush() {
    if (this.filled > 0) this.port.postMessage(this.block.slice(0, this.filled));
    this.filled = 0;
  }

  process(inputs) {
    const input = inputs[0];
    if (!this.recording) return true;
    const n = input.length > 0 ? input[0].length : 128;
    for (let i = 0; i < n; ++i) {
      this.block[this.filled++] = input.length > 0 ? input[0][i] : 0;
      if (this.filled === this.block.length) this.flush();
    }
    return true;
  }
}

registerProcessor('veltrano-tap', VeltranoTap);
