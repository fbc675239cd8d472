/*
 * Defines the constructor and destructor where the types held by unique_ptr are complete, as their
 * deletion requires.
 */
#include "shell/app_state.hpp"

#include "audio_capture/system_audio_capture.hpp"
#include "local_asr/local_asr_engine.hpp"
#include "storage/database.hpp"

namespace velmarind {

AppState::AppState(std::unique_ptr<Database> database) : db(std::move(database)) {}

AppState::~AppState() = default;

}  // namespace velmarind
