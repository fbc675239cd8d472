/*
 * Gives the event names and message texts of the capture one shared spelling. A text ending in a
 * colon and a space is a prefix: with_step in the worker appends the lower error text straight to
 * it, so that trailing space is part of the message. The lowercase texts without a final period
 * serve as such a lower part.
 */
#pragma once
// Events and user-facing texts of the playback capture.

namespace velmarind::capture_text {

// Event names are passed to emit as plain strings, so a spelling that differs from the listener's
// still compiles and the event just goes unheard.
inline constexpr const char* kStatusEvent = "native-playback-status";
inline constexpr const char* kFormatEvent = "native-playback-format";
inline constexpr const char* kLevelEvent = "native-playback-level";
inline constexpr const char* kPcmEvent = "native-customer-pcm";
inline constexpr const char* kAudioEvent = "native-customer-audio";

inline constexpr const char* kListening = "Listening to the default playback device.";
inline constexpr const char* kReconnecting = "Playback changed; reconnecting to the new default device\u2026";
inline constexpr const char* kFailedPrefix = "Computer audio capture failed: ";
inline constexpr const char* kSegmentBelowSpeech =
    "Computer playback is active, but this audio segment is below the speech level needed for transcription.";
inline constexpr const char* kFinalBelowSpeech =
    "Final computer playback segment was below the speech level needed for transcription.";
// Emitted by the worker after device.stop() has succeeded; a run that ends in an error returns
// before reaching it.
inline constexpr const char* kStopped = "Computer audio capture stopped.";

inline constexpr const char* kAlreadyRunning = "Computer playback capture is already running.";
inline constexpr const char* kSupervisorNotStarted = "Could not start computer audio capture: ";
inline constexpr const char* kWorkerNotStarted = "Could not start a playback-device listener: ";
inline constexpr const char* kNoStartReply = "The default playback device did not start audio capture.";
inline constexpr const char* kUnexpectedStop = "The playback capture thread stopped unexpectedly.";

inline constexpr const char* kManagerFailed = "Could not open the audio-device manager: ";
// Follows kManagerFailed when the app has no device factory: "Could not open the audio-device
// manager: no audio system is available in this build".
inline constexpr const char* kNoAudioSystem = "no audio system is available in this build";
inline constexpr const char* kOpenDefaultFailed = "Could not open the default playback device: ";
inline constexpr const char* kNoDefaultDevice = "there is no default playback device";
inline constexpr const char* kReadIdFailed = "Could not read the default playback device ID: ";

inline constexpr const char* kReadFormatFailed = "Could not read the computer audio format: ";
inline constexpr const char* kInitializeFailed = "Could not initialize output loopback: ";
// Same wording as kSupervisorNotStarted, so the message alone does not tell which of the two steps
// failed.
inline constexpr const char* kStartFailed = "Could not start computer audio capture: ";
inline constexpr const char* kPacketSizeFailed = "Could not read output packet size: ";
inline constexpr const char* kReadFailed = "Could not read computer playback audio: ";
inline constexpr const char* kReleaseFailed = "Could not release output audio buffer: ";
inline constexpr const char* kDeliverFailed = "Could not deliver computer playback audio: ";
inline constexpr const char* kDeliverFinalFailed = "Could not deliver the final playback segment: ";
inline constexpr const char* kStopFailed = "Could not stop computer audio capture: ";
// The lower text of a refused event: the event sink names no reason of its own.
inline constexpr const char* kEventRefused = "the front end is no longer receiving events";

}  // namespace velmarind::capture_text
