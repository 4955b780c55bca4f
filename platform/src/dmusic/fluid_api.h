// The FluidSynth functions the DirectMusic stand-in calls, reached through
// FLUID once Fluid_Load has opened the library (see common/loaded_library.h).
// A call the code adds must be listed here too: FluidSynth is not linked.
#pragma once

#include <fluidsynth.h>

// An X-macro list: each name is passed to X. This one list builds both the slots of
// FLUID_API_TABLE and the lookups in Fluid_Load. A function missing from the list has no slot in
// FLUID. A name fluidsynth.h does not declare fails to compile, because each slot takes its type
// from that declaration.
#define FLUID_API_FUNCTIONS(X)                                                                               \
    X(delete_fluid_player)                                                                                   \
    X(delete_fluid_settings)                                                                                 \
    X(delete_fluid_synth)                                                                                    \
    X(fluid_player_add_mem)                                                                                  \
    X(fluid_player_get_status)                                                                               \
    X(fluid_player_play)                                                                                     \
    X(fluid_player_set_loop)                                                                                 \
    X(fluid_player_stop)                                                                                     \
    X(fluid_set_log_function)                                                                                \
    X(fluid_settings_setnum)                                                                                 \
    X(fluid_synth_add_sfont)                                                                                 \
    X(fluid_synth_all_notes_off)                                                                             \
    X(fluid_synth_all_sounds_off)                                                                            \
    X(fluid_synth_cc)                                                                                        \
    X(fluid_synth_get_active_voice_count)                                                                    \
    X(fluid_synth_get_sfont_by_id)                                                                           \
    X(fluid_synth_remove_sfont)                                                                              \
    X(fluid_synth_sfload)                                                                                    \
    X(fluid_synth_system_reset)                                                                              \
    X(fluid_synth_write_float)                                                                               \
    X(new_fluid_player)                                                                                      \
    X(new_fluid_settings)                                                                                    \
    X(new_fluid_synth)

// One function pointer per listed name, each named like its function. FLUID has static storage, so
// every slot is null until Fluid_Load fills it.
struct FLUID_API_TABLE {
// decltype(&::name) gives each slot the pointer type of FluidSynth's own declaration, so calls
// through FLUID are type-checked like direct calls. The leading :: refers to the global function,
// not to the member being declared.
#define FLUID_API_SLOT(name) decltype(&::name) name;
    FLUID_API_FUNCTIONS(FLUID_API_SLOT)
#undef FLUID_API_SLOT
};

// Call through FLUID only after Fluid_Load has returned true. When it returns false, at least one
// listed function was not found.
extern FLUID_API_TABLE FLUID;

// Opens FluidSynth on the first call; true when every function of the list
// was found (then and on every later call).
bool Fluid_Load(void);
