// Keeps the application for use without the server: at install it stores the page and every
// file the build lists (kSite, written above this by host/web/stamp_site.js), then answers
// from that store. Files with a hash in their name never change, so the store answers them
// first; the page and the other fixed names go to the server first, so that a new version
// is taken at the next visit after it is deployed, and come from the store when the server
// cannot be reached. The content server's own path stays with the network: usage reports
// must reach it each time, and a kept links database would claim a connection offline.
'use strict';
const kStore = 'veltrano-' + kSite.version;
const kPage = 'veltrano.html';
const kServerPath = '/android/veltrano/';
const kHashed = /\.[0-9a-f]{12,64}\.[a-z0-9]+$/;

self.addEventListener('install', event => {
  event.waitUntil(caches.open(kStore)
                      .then(store => store.addAll([kPage].concat(kSite.files)))
                      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
                      .then(keys => Promise.all(keys.filter(k => k.startsWith('veltrano-') && k !== kStore)
                                                    .map(k => caches.delete(k))))
                      .then(() => self.clients.claim()));
});

function fromServerFirst(request, key) {
  return fetch(request).then(answer => {
    if (answer.ok) {
      const copy = answer.clone();
      caches.open(kStore).then(store => store.put(key, copy));
    }
    return answer;
  }, failure => caches.match(key, {ignoreSearch: true}).then(kept => kept || Promise.reject(failure)));
}

self.addEventListener('fetch', event => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  if (url.pathname.startsWith(kServerPath)) return;
  if (request.mode === 'navigate') {
    event.respondWith(fromServerFirst(request, kPage));
  } else if (kHashed.test(url.pathname)) {
    // A newer page than the kept worker knows asks for new names: they are kept as they come.
    event.respondWith(caches.match(request).then(kept => kept || fetch(request).then(answer => {
      if (answer.ok) {
        const copy = answer.clone();
        caches.open(kStore).then(store => store.put(request, copy));
      }
      return answer;
    })));
  } else {
    event.respondWith(fromServerFirst(request, url.pathname.slice(1) || kPage));
  }
});
