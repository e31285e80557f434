// Effect structs and buses as scripts see them (properties through the variable paths compiled code
// uses), their instances in bus slots, the bus chains in a mixing pass, and buses and structs freed
// by the collector.
#include <cmath>
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "core/runtime/gc.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/value_cases_support.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variables.h"
#include "support/gc_test_support.h"

namespace {

// The error handler is a plain function pointer, so its lambda can capture nothing and reaches the
// running fixture's list through this pointer. It is set only between SetUp and the end of
// TearDown.
std::vector<std::string>* g_errors = nullptr;

// Script objects under test are kept alive by names on a global object, and script errors are
// collected in `errors` instead of ending the test. Tests read and write properties through Get,
// Real and Set, which take the variable paths, and call methods such as SetEffect directly where
// only the mixing side matters.
class AudioObjectsTest : public MixerTest {
protected:
    // The global object comes first because Keep needs it, and the handler is installed before the
    // mixer starts, so an error raised during that start is recorded too.
    void SetUp() override {
        m_global = GcTest_StartWithGlobal();
        g_errors = &errors;
        m_previousHandler = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
        MixerTest::SetUp();
    }
    void TearDown() override {
        Audio_State().emitters.Resize(0);
        MixerTest::TearDown();
        // The previous handler goes back before `g_errors` is cleared, because the lambda
        // dereferences that pointer without a null check.
        Error_SetHandler(m_previousHandler);
        g_errors = nullptr;
        GcTest_CollectAllExpectEmpty();
        GcTest_RestoreDefaults();
    }

    // Keeps an object alive through the global object.
    template <typename T>
    T* Keep(T* object, const char* name) {
        // Storing under a name already in use replaces the old reference, so the earlier object
        // loses this root. Loops rely on it when they reuse "effect" on each pass.
        QPObjectBase::SetNamedObject(m_global, name, object, 0);
        return object;
    }
    // Overwriting the name with a number only removes the reference. The object itself goes at a
    // later collection, and only if nothing else still reaches it.
    void Drop(const char* name) { QPObjectBase::SetNamedReal(m_global, name, 0.0, 0); }

    // A plain read as compiled code makes it (accessors evaluated); an indexed one as an indexed
    // access does.
    static RValue Get(QPObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE) {
        const int32_t id = Variable_SlotIdForName(name);
        // Without an index the slot's value is returned as a copy, so a later write to the
        // property does not change a value already read.
        if (index == ARRAY_INDEX_NONE) return *object->ReadSlot(id);
        RValue out;
        Variable_GetFromObject(object, id, index, &out, false, false);
        return out;
    }
    static double Real(QPObjectBase* object, const char* name) {
        RValue v = Get(object, name);
        // Undefined becomes NaN, which equals nothing, so an EXPECT_EQ on a missing property fails
        // instead of comparing a meaningless number.
        return RValue_Kind(v) == VALUE_UNDEFINED ? NAN : v.real;
    }
    static void Set(QPObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE) {
        // The write goes through the variable path, so clamping and refusals apply just as they
        // would for a script's assignment.
        Variable_SetOnObject(object, Variable_SlotIdForName(name), index, &value);
    }
    static RValue Number(double v) { return ValueFactory::Real(v); }
    static RValue Object(QPObjectBase* object) { return ValueFactory::Object(object); }
    // Gives an empty string when nothing was raised, so a test expecting a message fails cleanly
    // instead of calling back() on an empty vector.
    std::string LastError() const { return errors.empty() ? std::string() : errors.back(); }

    std::vector<std::string> errors;
    QPObjectBase* m_global = nullptr;
    ScriptErrorHandler m_previousHandler = nullptr;
};

TEST_F(AudioObjectsTest, EveryTypeStartsFromItsDefaults) {
    EXPECT_EQ(AudioEffect_CreateStruct(7, nullptr), nullptr);
    for (int32_t type = 0; type < kAudioEffectTypeCount; ++type) {
        SCOPED_TRACE(type);
        AudioEffectStruct* s = Keep(AudioEffect_CreateStruct(static_cast<uint32_t>(type), nullptr), "effect");
        EXPECT_EQ(s->objectKind, OBJECT_KIND_AUDIO_EFFECT);
        RValue typeValue = Get(s, "type");
        EXPECT_EQ(RValue_Kind(typeValue), VALUE_INT32);
        EXPECT_EQ(typeValue.i32, type);
        RValue bypass = Get(s, "bypass");
        EXPECT_EQ(RValue_Kind(bypass), VALUE_BOOL);
        EXPECT_EQ(bypass.real, 0.0);
        int32_t count = 0;
        const AudioEffectParamInfo* rows = AudioEffect_ParamTable(type, &count);
        // Starts at row 1 because parameter 0 is the bypass flag, which was checked above as a
        // bool. The fallbacks are floats, so they are widened to double to match what a script
        // reads.
        for (int32_t i = 1; i < count; ++i)
            EXPECT_EQ(Real(s, rows[i].name), static_cast<double>(rows[i].fallback)) << rows[i].name;
    }
    AudioEffectStruct* gain = Keep(AudioEffect_CreateStruct(kAudioEffectGain, nullptr), "effect");
    EXPECT_STREQ(gain->classText, "GainEffect");
    EXPECT_EQ(Real(gain, "gain"), 0.5);
    // The handler returns, so execution goes on after the error, and the type must be found
    // unchanged.
    Set(gain, "type", Number(3));
    EXPECT_EQ(LastError(), "Unable to set property");
    EXPECT_EQ(gain->type, kAudioEffectGain);
}

TEST_F(AudioObjectsTest, ParametersAreClampedAndIntegerOnesRoundedDown) {
    RValue initValue;
    JS_NewObject(initValue);
    QPObjectBase* init = Keep(initValue.object, "init");
    QPObjectBase::SetNamedReal(init, "factor", 3.7, 0);
    QPObjectBase::SetNamedReal(init, "resolution", 99, 0);
    QPObjectBase::SetNamedReal(init, "colour", 5, 0);  // names no parameter: ignored
    // The initial values pass through the same limits as later writes: 3.7 is rounded down to 3,
    // and 99 is cut to the highest resolution, 16.
    AudioEffectStruct* crusher = Keep(AudioEffect_CreateStruct(kAudioEffectBitcrusher, init), "crusher");
    EXPECT_EQ(Real(crusher, "factor"), 3.0);
    EXPECT_EQ(Real(crusher, "resolution"), 16.0);
    // The same initialiser is reused with a factor below the range, which is raised to 1. The new
    // struct takes over the name "crusher" from the first one.
    QPObjectBase::SetNamedReal(init, "factor", 0, 0);
    EXPECT_EQ(Real(Keep(AudioEffect_CreateStruct(kAudioEffectBitcrusher, init), "crusher"), "factor"), 1.0);

    struct Case {
        int32_t type;
        const char* name;
        double value;
        double readBack;
    };
    // Values are stored as floats, so the expected result is the float's value widened to double:
    // a NaN time falls back to 0.2f, which differs from the double 0.2. A gain of 1e40 does not
    // fit a float and is held at the largest finite one instead of becoming infinity.
    const Case cases[] = {
        {kAudioEffectDelay, "time", 7, 5},
        {kAudioEffectDelay, "time", -1, 0},
        {kAudioEffectDelay, "time", NAN, 0.2f},
        {kAudioEffectLPF2, "cutoff", 30000, 20000},
        {kAudioEffectHPF2, "cutoff", 5, 10},
        {kAudioEffectHPF2, "cutoff", NAN, 1500},
        {kAudioEffectTremolo, "shape", 2.9, 2},
        {kAudioEffectReverb1, "size", 0.5, 0.5},
        {kAudioEffectGain, "gain", 1e40, 3.4028235e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        // Each case gets a new struct, so a value left by an earlier case cannot make a later one
        // pass.
        AudioEffectStruct* s =
            Keep(AudioEffect_CreateStruct(static_cast<uint32_t>(c.type), nullptr), "effect");
        Set(s, c.name, Number(c.value));
        EXPECT_EQ(Real(s, c.name), c.readBack);
    }
    AudioEffectStruct* s = Keep(AudioEffect_CreateStruct(kAudioEffectTremolo, nullptr), "effect");
    // Being non-zero is not enough to switch the bypass on: 2 reads back as true, but 0.4 as
    // false.
    Set(s, "bypass", Number(2));
    EXPECT_EQ(Get(s, "bypass").real, 1.0);
    Set(s, "bypass", Number(0.4));
    EXPECT_EQ(Get(s, "bypass").real, 0.0);

    device->frequency = 22050;  // the cutoff also stays below half the output rate
    AudioEffectStruct* filter = Keep(AudioEffect_CreateStruct(kAudioEffectLPF2, nullptr), "effect");
    Set(filter, "cutoff", Number(30000));
    // The limit is 22050 / 2 = 11025 here, where the same write of 30000 in the table above gave
    // 20000.
    EXPECT_EQ(Real(filter, "cutoff"), 11025.0);
}

TEST_F(AudioObjectsTest, ANewBusAndItsProperties) {
    AudioBus* bus = Keep(Audio_CreateBus(), "bus");
    EXPECT_STREQ(bus->classText, "AudioBus");
    EXPECT_EQ(Get(bus, "bypass").real, 0.0);
    EXPECT_EQ(Real(bus, "gain"), 1.0);
    RValue effects = Get(bus, "effects");
    ASSERT_EQ(RValue_Kind(effects), VALUE_ARRAY);
    ASSERT_EQ(effects.array->Length(), 8);
    // The array always has its eight elements. An empty slot reads as undefined, not as a null
    // object.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(RValue_Kind(*effects.array->ElementAt(i)), VALUE_UNDEFINED);

    // A negative gain becomes 0, an oversized one the largest float, and NaN the default of 1,
    // while 0.25 comes back unchanged.
    const std::pair<double, double> gains[] = {{-1, 0}, {1e40, 3.4028235e38f}, {NAN, 1}, {0.25, 0.25}};
    for (const auto& [set, readBack] : gains) {
        Set(bus, "gain", Number(set));
        EXPECT_EQ(Real(bus, "gain"), readBack) << set;
    }
    Set(bus, "bypass", Number(1));
    EXPECT_TRUE(bus->Bypassed());
    // Out-of-range gains are corrected silently, so none of the writes above may have raised a
    // script error.
    EXPECT_TRUE(errors.empty());
}

TEST_F(AudioObjectsTest, EffectsAreReachedOnlyByIndexAndHoldOnlyEffectStructs) {
    AudioBus* bus = Keep(Audio_CreateBus(), "bus");
    AudioEffectStruct* delay = Keep(AudioEffect_CreateStruct(kAudioEffectDelay, nullptr), "delay");
    RValue plainValue;
    JS_NewObject(plainValue);
    Keep(plainValue.object, "plain");

    // 8 is the first index past the end. The -1 case works only because it differs from
    // ARRAY_INDEX_NONE, which would send Get down its plain-read path.
    for (int32_t index : {8, -1, 1000}) {
        errors.clear();
        Get(bus, "effects", index);
        EXPECT_EQ(LastError(), "Invalid index " + std::to_string(index) + " for array of size 8.");
        // The read and the write raise the same text, so the list is cleared between them.
        // Otherwise a write that raised nothing would pass on the read's message.
        errors.clear();
        Set(bus, "effects", Object(delay), index);
        EXPECT_EQ(LastError(), "Invalid index " + std::to_string(index) + " for array of size 8.");
    }
    errors.clear();
    Set(bus, "effects", Number(1));
    EXPECT_EQ(LastError(), "Cannot overwrite AudioBus.effects - access elements by index.");

    ValueFactory values;
    // An object value holding null is refused along with the wrong kinds; a slot is emptied by
    // storing undefined, as done on slot 3 below. A bus is refused too, although it is an audio
    // object itself.
    const RValue refused[] = {Number(3), values.Str("delay"), plainValue, Object(bus), Object(nullptr)};
    for (const RValue& value : refused) {
        errors.clear();
        Set(bus, "effects", value, 0);
        EXPECT_EQ(LastError(),
                  "Elements in AudioBus.effects must be either an AudioEffect struct or undefined.");
    }
    // A refused value must leave the slot as it was, so after all five attempts each slot is still
    // empty.
    for (const AudioBusEffectSlot& slot : bus->effects) EXPECT_EQ(slot.effectStruct, nullptr);

    Set(bus, "effects", Object(delay), 3);
    RValue read = Get(bus, "effects", 3);
    EXPECT_EQ(RValue_Kind(read), VALUE_OBJECT);
    EXPECT_EQ(read.object, delay);
    // Putting a struct in a slot creates one processing instance, which the struct lists so that
    // later parameter changes can reach it.
    EXPECT_EQ(delay->instances.size(), 1u);
    // The old instance must leave the struct's list when it is replaced; otherwise the count would
    // be 2 here.
    Set(bus, "effects", Object(delay), 3);
    EXPECT_EQ(delay->instances.size(), 1u) << "storing the same struct replaces its instance";
    Set(bus, "effects", ValueFactory::Undefined(), 3);
    // Emptying the slot has to clear both sides, the slot's instance pointer and the struct's
    // list, or one would keep pointing at an instance the other has given up.
    EXPECT_EQ(bus->effects[3].instance, nullptr);
    EXPECT_EQ(delay->instances.size(), 0u);
}

TEST_F(AudioObjectsTest, OneStructInTwoBusesGetsTwoInstancesThatFollowItsChanges) {
    AudioBus* a = Keep(Audio_CreateBus(), "a");
    AudioBus* b = Keep(Audio_CreateBus(), "b");
    AudioEffectStruct* gain = Keep(AudioEffect_CreateStruct(kAudioEffectGain, nullptr), "gain");
    // The slot numbers differ between the buses, so the instances are tied to the struct and not
    // to a shared slot index.
    a->SetEffect(0, gain);
    b->SetEffect(5, gain);
    ASSERT_EQ(gain->instances.size(), 2u);
    Set(gain, "gain", Number(2.0));
    // The cast holds because the struct was created as a gain effect. Target is checked instead of
    // processed samples because an instance glides towards a new gain and does not jump to it.
    for (AudioEffect* instance : gain->instances)
        EXPECT_EQ(static_cast<GainEffect*>(instance)->Target(), 2.0f);
    b->SetEffect(5, nullptr);
    EXPECT_EQ(gain->instances.size(), 1u);
    EXPECT_EQ(a->effects[0].instance, gain->instances[0]) << "the other slot keeps its instance";
}

TEST_F(AudioObjectsTest, ABusRunsItsChainOnlyWithEmittersAndPassesItsSumWhenBypassed) {
    UseFormat(AL_FORMAT_STEREO_FLOAT32);
    AudioBus* bus = Keep(Audio_CreateBus(), "bus");
    AudioEffectStruct* mute = Keep(AudioEffect_CreateStruct(kAudioEffectGain, nullptr), "mute");
    // Set before the struct enters a slot, so the instance starts at 0. Set afterwards, it would
    // glide down and the first mixed sample would not be 0 yet.
    Set(mute, "gain", Number(0));
    bus->SetEffect(0, mute);
    const std::vector<float> ones(64, 0.5f);
    // 64 mono floats of 4 bytes each make the 256 bytes. The signal is flat, so a mixed sample
    // depends only on the gains and not on the position in the buffer.
    const int32_t source = PlayFlat(NewBuffer(AL_FORMAT_MONO_FLOAT32, ones.data(), 256, 48000));
    // Looping keeps the short buffer from running out during the three mixes.
    alSourcei(source, AL_LOOPING, 1);
    Mixer_SetSourceBus(source, bus);
    EXPECT_EQ(MixFloat(4)[0], 0.5f) << "no emitter: the chain is idle, the sum still reaches the output";

    auto* emitter = new CEmitter();
    emitter->active = 1;
    Audio_State().emitters.Resize(1);
    // Stored at index 0, which is the number Audio_GetBusEmitters returns below.
    Audio_State().emitters.Set(0, emitter);
    // The source was put on the bus separately and does not play through this emitter. The
    // emitter's presence alone is what makes the chain run.
    AudioBusManager_Get()->AssignEmitter(emitter, bus);
    EXPECT_EQ(emitter->bus, bus);
    EXPECT_EQ(MixFloat(4)[0], 0.0f) << "the chain runs: muted";
    bus->SetBypass(true);
    // With the mute effect in its slot and the bus gain at 0, either one would silence the output.
    // Hearing 0.5 therefore shows that a bypass skips both.
    Set(bus, "gain", Number(0));
    EXPECT_EQ(MixFloat(4)[0], 0.5f) << "bypassed: unchanged, at unity gain";

    EXPECT_EQ(Audio_GetBusEmitters(bus), std::vector<int32_t>{0});
    Audio_ClearBusEmitters(AudioBusManager_Get()->MainBus());
    EXPECT_EQ(emitter->bus, bus) << "clearing the main bus does nothing";
    // Clearing an ordinary bus does not leave its emitters without one: they move to the main bus.
    Audio_ClearBusEmitters(bus);
    EXPECT_EQ(emitter->bus, AudioBusManager_Get()->MainBus());
    EXPECT_TRUE(bus->emitters.empty());
    EXPECT_TRUE(Audio_GetBusEmitters(bus).empty());
}

TEST_F(AudioObjectsTest, CollectedBusesHandTheirEmittersToTheMainBus) {
    AudioBusManager* manager = AudioBusManager_Get();
    AudioBus* bus = Keep(Audio_CreateBus(), "bus");
    AudioEffectStruct* delay = AudioEffect_CreateStruct(kAudioEffectDelay, nullptr);
    bus->SetEffect(1, delay);  // kept alive by the bus alone
    CEmitter emitter;
    emitter.active = 1;
    manager->AssignEmitter(&emitter, bus);
    const int32_t source = NewSource();
    Mixer_SetSourceBus(source, bus);

    // The bus is still named on the global object, so this pass must keep it and, through its
    // slot, the delay. The next line reads `delay` and depends on that.
    GC_CollectAll();
    ASSERT_EQ(delay->instances.size(), 1u) << "the bus marks the structs in its slots";
    // From here on nothing keeps the bus, and the collection frees it, so neither `bus` nor
    // `delay` may be dereferenced below.
    Drop("bus");
    GC_CollectAll();
    EXPECT_EQ(emitter.bus, manager->MainBus());
    // The freed bus leaves a null entry instead of shortening the list, so code walking the list
    // has to allow for null. The main bus is not in it, since the size stays 1.
    EXPECT_EQ(manager->Buses()[0], nullptr);
    EXPECT_EQ(Source(source)->bus, nullptr) << "sources let go of a freed bus";
    AudioBus* next = Keep(Audio_CreateBus(), "next");
    EXPECT_EQ(manager->Buses()[0], next) << "a new bus takes the freed entry";
    EXPECT_EQ(manager->Buses().size(), 1u);
}

}  // namespace
