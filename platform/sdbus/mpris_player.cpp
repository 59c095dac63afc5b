/*
 * Serves two D-Bus interfaces on one object and turns what callers ask into flags the program
 * collects later. SetPlaying records the state and announces changes; Poll lets sd-bus run the
 * handlers, which answer property reads from that same state and note stop and raise requests. The
 * Take methods hand each noted request over once. A missing or lost bus leaves a null connection,
 * after which the state is still kept but nothing is sent.
 */
#include "platform/sdbus/mpris_player.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>

#include "platform/log.h"

namespace platform {

namespace {

constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRoot[] = "org.mpris.MediaPlayer2";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";
// Shared by every titled emission, so clients tell one from the next by the title and not by this
// id.
constexpr char kTrack[] = "/org/mpris/MediaPlayer2/veltrano/emission";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

// A null list is written as an empty array, so the reply still carries the "as" value the table
// declares.
int AppendStrings(sd_bus_message* reply) {
  // No URIs or files are opened from outside.
  return sd_bus_message_append_strv(reply, nullptr);
}

}  // namespace

// Nested in MprisPlayer so that the callbacks reach its private fields. The userdata is the `this`
// given at registration, so the player must stay at its address while the slots live.
struct MprisPlayer::Handlers {
  static MprisPlayer& Of(void* userdata) { return *static_cast<MprisPlayer*>(userdata); }

  // Only notes the wish and replies at once; whoever calls TakeRaiseRequest acts on it.
  static int Raise(sd_bus_message* m, void* userdata, sd_bus_error*) {
    Of(userdata).raise_asked_ = true;
    return sd_bus_reply_method_return(m, "");
  }
  // Stop, Pause and PlayPause end a running emission as the stop dialog's YES does;
  // there is nothing to resume, so while none runs they do nothing.
  static int Stop(sd_bus_message* m, void* userdata, sd_bus_error*) {
    MprisPlayer& p = Of(userdata);
    if (p.playing_) p.stop_asked_ = true;
    return sd_bus_reply_method_return(m, "");
  }
  // Replies with success and no effect, so a caller gets an ordinary empty answer for what the
  // player does not offer.
  static int Nothing(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
  }

  // One getter serves both tables and ignores the interface, which works because no property name
  // occurs in both. Each value appended must match the signature in the table; a negative result
  // makes sd-bus answer with an error.
  static int Get(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
    const MprisPlayer& p = Of(userdata);
    auto yes_no = [&](bool b) { return sd_bus_message_append(reply, "b", b ? 1 : 0); };
    if (Is(property, "Identity")) return sd_bus_message_append(reply, "s", p.identity_.c_str());
    if (Is(property, "DesktopEntry"))
      return sd_bus_message_append(reply, "s", p.desktop_entry_.c_str());
    if (Is(property, "SupportedUriSchemes") || Is(property, "SupportedMimeTypes"))
      return AppendStrings(reply);
    if (Is(property, "CanRaise") || Is(property, "CanPause") || Is(property, "CanControl"))
      return yes_no(true);
    if (Is(property, "CanQuit") || Is(property, "HasTrackList") || Is(property, "CanPlay") ||
        Is(property, "CanGoNext") || Is(property, "CanGoPrevious") || Is(property, "CanSeek"))
      return yes_no(false);
    if (Is(property, "PlaybackStatus"))
      return sd_bus_message_append(reply, "s", p.playing_ ? "Playing" : "Stopped");
    // "d" takes a double from the variable arguments, so the literal has to stay 1.0 and not 1.
    if (Is(property, "Rate") || Is(property, "MinimumRate") || Is(property, "MaximumRate") ||
        Is(property, "Volume"))
      return sd_bus_message_append(reply, "d", 1.0);
    // Time since the start in microseconds, the unit MPRIS uses: 2.5 s into an emission gives
    // 2500000. While stopped it is 0.
    if (Is(property, "Position")) {
      const auto elapsed = p.playing_ ? std::chrono::steady_clock::now() - p.since_
                                      : std::chrono::steady_clock::duration::zero();
      return sd_bus_message_append(
          reply, "x",
          static_cast<std::int64_t>(
              std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    }
    if (Is(property, "Metadata")) return Metadata(p, reply);
    return -EINVAL;
  }

  // Builds the a{sv} dictionary. Before the first titled emission it holds only the no-track id;
  // after a stop the last title is still given. The first failing step skips the rest, and its
  // error is returned.
  static int Metadata(const MprisPlayer& p, sd_bus_message* reply) {
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0)
      r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o",
                                p.title_.empty() ? kNoTrack : kTrack);
    if (r >= 0 && !p.title_.empty())
      r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", p.title_.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
};

namespace {

using H = MprisPlayer::Handlers;

const sd_bus_vtable kRootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", H::Raise, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", H::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

// Only PlaybackStatus and Metadata carry the change flag, and sd_bus_emit_properties_changed
// accepts only properties that do. Those marked CONST may be cached by clients, so Get must return
// the same value for them throughout a run.
const sd_bus_vtable kPlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Stop", "", "", H::Stop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", H::Stop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", H::Stop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", H::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Next", "", "", H::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", H::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", H::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", H::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", H::Nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("PlaybackStatus", "s", H::Get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", H::Get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", H::Get, 0, 0),
    SD_BUS_PROPERTY("Rate", "d", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MinimumRate", "d", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Volume", "d", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", H::Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_VTABLE_END};

// A refusal is only logged; the connection and the registered objects stay as they are.
int OnName(sd_bus_message* reply, void*, sd_bus_error*) {
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    const sd_bus_error* e = sd_bus_message_get_error(reply);
    Log::Debug(std::string("the sound menu does not show the emission: no player name on the "
                           "session bus (") +
               (e && e->name ? e->name : "error") + ")");
  }
  return 0;
}

}  // namespace

MprisPlayer::MprisPlayer(const std::string& bus_name, std::string identity,
                         std::string desktop_entry)
    : identity_(std::move(identity)), desktop_entry_(std::move(desktop_entry)) {
  int r = sd_bus_open_user(&bus_);
  if (r < 0) {
    bus_ = nullptr;
    Log::Debug(std::string("no session bus (") + platform::ErrnoText(-r) +
               "); the sound menu does not show the emission");
    return;
  }
  // With "veltrano.instance4711" the name is org.mpris.MediaPlayer2.veltrano.instance4711. It is
  // asked for last, once both interfaces are in place to answer whoever finds it.
  const std::string name = std::string(kRoot) + "." + bus_name;
  r = sd_bus_add_object_vtable(bus_, &root_, kPath, kRoot, kRootTable, this);
  if (r >= 0) r = sd_bus_add_object_vtable(bus_, &player_, kPath, kPlayer, kPlayerTable, this);
  if (r >= 0) r = sd_bus_request_name_async(bus_, &name_call_, name.c_str(), 0, OnName, this);
  if (r < 0)
    Drop(std::string("cannot offer the player on the session bus: ") + platform::ErrnoText(-r));
}

MprisPlayer::~MprisPlayer() {
  Drop("");
}

// Slots go before the connection they belong to. Each unref returns null and accepts null, so the
// destructor may run this again after an earlier failure.
void MprisPlayer::Drop(const std::string& why) {
  if (!why.empty()) Log::Debug(why);
  name_call_ = sd_bus_slot_unref(name_call_);
  player_ = sd_bus_slot_unref(player_);
  root_ = sd_bus_slot_unref(root_);
  bus_ = sd_bus_flush_close_unref(bus_);
}

void MprisPlayer::SetPlaying(bool playing, const std::string& title) {
  const bool status_changed = playing != playing_;
  // A stopped emission keeps its name in the menu.
  const bool title_changed = playing && title != title_;
  // Set only on the change from stopped to playing, so a new title during a run does not restart
  // Position.
  if (playing && !playing_) since_ = std::chrono::steady_clock::now();
  playing_ = playing;
  if (playing) title_ = title;
  // A request still waiting belongs to the emission that has ended and must not stop the next one.
  if (!playing) stop_asked_ = false;
  if (!bus_ || (!status_changed && !title_changed)) return;
  // sd-bus fetches the announced values through Get during this call, so the fields above have to
  // be updated first.
  const int r = status_changed
                    ? sd_bus_emit_properties_changed(bus_, kPath, kPlayer, "PlaybackStatus",
                                                     "Metadata", nullptr)
                    : sd_bus_emit_properties_changed(bus_, kPath, kPlayer, "Metadata", nullptr);
  if (r < 0) Log::Debug(std::string("cannot tell the sound menu: ") + platform::ErrnoText(-r));
}

void MprisPlayer::Poll() {
  if (!bus_) return;
  int r;
  // Each call handles at most one step and returns 0 when nothing is left, so the loop drains the
  // queue without waiting.
  while ((r = sd_bus_process(bus_, nullptr)) > 0) {
  }
  if (r < 0) Drop(std::string("the session bus went away: ") + platform::ErrnoText(-r));
}

// Reading clears the flag: two presses between calls count as one stop.
bool MprisPlayer::TakeStopRequest() {
  const bool asked = stop_asked_;
  stop_asked_ = false;
  return asked;
}

// Unlike a stop request, this one survives the end of an emission until it is taken.
bool MprisPlayer::TakeRaiseRequest() {
  const bool asked = raise_asked_;
  raise_asked_ = false;
  return asked;
}

}  // namespace platform
