// What a browser test hears of the page: every connection to the audio context's destination
// is noted (hookSpeakers, before the page loads) and also sent to a tap on the browser's
// audio thread; record() takes what reached the speakers and measures its frequency.
'use strict';

// Before navigation: from then on, whatever the page connects to its speakers is noted.
async function hookSpeakers(page) {
  await page.evaluateOnNewDocument(() => {
    const connect = AudioNode.prototype.connect;
    window.veltranoToSpeakers = [];
    AudioNode.prototype.connect = function(target, ...rest) {
      const result = connect.call(this, target, ...rest);
      if (target instanceof AudioDestinationNode && this !== window.veltranoTap) {
        window.veltranoToSpeakers.push(this);
        if (window.veltranoTap) connect.call(this, window.veltranoTap);
      }
      return result;
    };
  });
}

// Frequency from the upward zero crossings, each placed by linear interpolation. Samples the
// output missed or repeated (a page thread too late for a script processor, a worklet whose
// blocks ran out) break periods; those are left out and counted. Fewer than `minPeriods`
// periods measure nothing.
function measureFrequency(samples, rate, minPeriods = 10) {
  const ups = [];
  for (let i = 1; i < samples.length; i++) {
    const a = samples[i - 1], b = samples[i];
    if (a < 0 && b >= 0) ups.push(i - 1 + a / (a - b));
  }
  const periods = [];
  for (let i = 1; i < ups.length; i++) periods.push(ups[i] - ups[i - 1]);
  if (periods.length < minPeriods) return {hz: 0, glitches: 0};
  const median = periods.slice().sort((a, b) => a - b)[periods.length >> 1];
  let sum = 0, kept = 0;
  for (const p of periods) {
    if (Math.abs(p - median) < 0.005 * median) {
      sum += p;
      kept++;
    }
  }
  return {hz: kept ? rate * kept / sum : 0, glitches: periods.length - kept};
}

function peak(samples) {
  let p = 0;
  for (const v of samples) p = Math.max(p, Math.abs(v));
  return p;
}

// Starts the tap recording what goes to the speakers (`from` = 'speakers') or what comes
// out of the page's media element ('element'); a tap already there goes on with its source.
async function startTap(page, from = 'speakers') {
  await page.evaluate(async from => {
    const ctx = Module.SDL2.audioContext;
    if (!window.veltranoTap) {
      if (!Module.veltranoWorklet) await ctx.audioWorklet.addModule('veltrano-audio.js');
      const tap = new AudioWorkletNode(ctx, 'veltrano-tap', {numberOfInputs: 1, numberOfOutputs: 1,
                                                             outputChannelCount: [1]});
      window.veltranoTap = tap;
      tap.connect(ctx.destination);  // keeps it rendering; it outputs silence
      if (from === 'element') {
        ctx.createMediaStreamSource(Module.veltranoMediaElement.captureStream()).connect(tap);
      } else {
        for (const node of window.veltranoToSpeakers) node.connect(tap);
      }
    }
    window.veltranoRecorded = [];
    window.veltranoStopped = false;
    window.veltranoTap.port.onmessage = e => {
      if (e.data === 'stopped') window.veltranoStopped = true;
      else window.veltranoRecorded.push(e.data);
    };
    window.veltranoTap.port.postMessage('start');
  }, from);
}

// What the tap recorded so far, as samples.
async function recordedSamples(page) {
  const base64 = await page.evaluate(() => {
    const blocks = window.veltranoRecorded;
    const all = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
    let at = 0;
    for (const b of blocks) {
      all.set(b, at);
      at += b.length;
    }
    const bytes = new Uint8Array(all.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return new Float32Array(new Uint8Array(Buffer.from(base64, 'base64')).buffer);
}

// Stops the tap and hands over what it recorded, {samples, rate}; rejects when the tap does
// not stop within `timeout` ms. With `detach` the tap goes, and the next start makes another.
async function stopTap(page, {timeout = 10000, detach = false} = {}) {
  await page.evaluate(() => window.veltranoTap.port.postMessage('stop'));
  await page.waitForFunction(() => window.veltranoStopped, {timeout}).catch(() => {
    throw new Error('the recording did not end');
  });
  const samples = await recordedSamples(page);
  if (detach) {
    await page.evaluate(() => {
      window.veltranoTap.disconnect();
      window.veltranoTap = null;
    });
  }
  const rate = await page.evaluate(() => Module.SDL2.audioContext.sampleRate);
  return {samples, rate};
}

// Records `ms` of what the page sends to its speakers; {hz, brokenPeriods, peak, seconds}.
async function record(page, ms) {
  await startTap(page);
  await new Promise(r => setTimeout(r, ms));
  const {samples, rate} = await stopTap(page);
  const measured = measureFrequency(samples, rate);
  return {hz: +measured.hz.toFixed(3), brokenPeriods: measured.glitches, peak: +peak(samples).toFixed(3),
          seconds: +(samples.length / rate).toFixed(2)};
}

module.exports = {hookSpeakers, measureFrequency, peak, startTap, recordedSamples, stopTap, record};
