// Loads the built bundle the way a DAW does: through the module's exported
// factory and through JUCE's VST3 hosting, and checks what a host sees.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
 #pragma GCC diagnostic ignored "-Wshadow"
 #pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
#endif
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include "../AudioMeasures.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// The bundle path is fixed at build time by a definition.
const juce::File bundle { TALVEX_VST3_BUNDLE };

#if JUCE_WINDOWS
// Beside the program: run under Wine, the build folder's paths are not Windows paths.
const juce::File outputFolder =
    juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("output");
const char* const moduleFile = "Contents/x86_64-win/Talvex.vst3";
#else
const juce::File outputFolder { TALVEX_HOST_OUTPUT_DIR };
// The shared library inside the bundle, which the module test opens directly.
const char* const moduleFile = "Contents/x86_64-linux/Talvex.so";
#endif

// Compared against words 2 and 3 of every class ID the factory reports.
constexpr Steinberg::uint32 manufacturerCode = 0x4f52564e; // ORVN
constexpr Steinberg::uint32 pluginCode = 0x544c5658;       // TLVX

// The 23 parameters in the order the processor presents them.
struct ExpectedParameter
{
    // Parameter ids, as passed to vstParamIdOf.
    const char* id;
    const char* name;
    // Plain units. An interval of 0 means a continuous range, and a skew of 1 means a linear one;
    // together they rebuild the range with NormalisableRange.
    float start, end, interval, skew, defaultValue;
};

// The order must match the processor's, because the host test compares params[i] with entry i.
const ExpectedParameter expectedParams[] = {
    { "depth", "Harmonic Bloom (X)", 0.0f, 1.0f, 0.0f, 1.0f, 0.2f },
    { "girth", "Spatial Spread (Y)", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f },
    { "harmony", "Harmony", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f },
    { "gain", "Master Gain", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f },
    { "cutoff", "Filter Cutoff", 20.0f, 21000.0f, 0.0f, 0.2f, 20000.0f },
    { "res", "Resonance", 0.0f, 4.0f, 0.0f, 1.0f, 1.0f },
    { "attack", "Attack", 0.001f, 5.0f, 0.0f, 0.5f, 0.1f },
    { "decay", "Decay", 0.01f, 5.0f, 0.0f, 0.5f, 0.3f },
    { "sustain", "Sustain", 0.0f, 1.0f, 0.0f, 1.0f, 0.8f },
    { "release", "Release", 0.01f, 10.0f, 0.0f, 0.5f, 0.5f },
    { "filterAttack", "Filter Attack", 0.001f, 5.0f, 0.0f, 0.5f, 0.1f },
    { "filterDecay", "Filter Decay", 0.001f, 5.0f, 0.0f, 0.5f, 0.3f },
    { "filterSustain", "Filter Sustain", 0.0f, 1.0f, 0.0f, 1.0f, 0.7f },
    { "filterRelease", "Filter Release", 0.001f, 5.0f, 0.0f, 0.5f, 0.5f },
    { "egrAmount", "EGR Amount", -1.0f, 1.0f, 0.01f, 1.0f, 0.0f },
    { "envWarp", "Env Warp", -1.0f, 1.0f, 0.0f, 1.0f, 0.0f },
    { "glideTime", "Glide Time", 0.0f, 2.0f, 0.001f, 1.0f, 0.05f },
    { "tilt", "Harmonic Tilt", -1.0f, 1.0f, 0.0f, 1.0f, 0.0f },
    { "inversion", "Inversion", 0.0f, 5.0f, 1.0f, 1.0f, 0.0f },
    { "hpCutoff", "HP Cutoff", 20.0f, 2000.0f, 0.0f, 0.35f, 35.0f },
    { "kbTrack", "KB Tracking", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f },
    { "filterOverload", "Overload", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f },
    { "harmonyQuantize", "Harmony Stepped", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
};
// Must equal the number of entries above, since the loops index the table directly.
constexpr int numParams = 23;

// JUCE's VST3 client turns each string ID into a 31-bit hash.
juce::String vstParamIdOf (const char* id)
{
    // hashCode is a signed int. The cast to uint32 and the mask clear the top bit, and the result
    // becomes a decimal string, because hosted parameter IDs are compared as strings.
    return juce::String ((Steinberg::uint32) juce::String (id).hashCode() & 0x7fffffffu);
}

juce::String fromUtf16 (const Steinberg::Vst::TChar* text)
{
    // A VST3 TChar is a 16-bit unit, so the text is read as UTF-16 up to its zero terminator.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// Class IDs are four 32-bit words. On Linux all four are stored big-endian; on
// Windows the first two are in COM's byte order, the last two still big-endian.
Steinberg::uint32 cidWord (const Steinberg::TUID cid, int word)
{
    // The bytes are always assembled big-endian. That makes words 2 and 3 comparable on both
    // platforms, and they are the only ones the module test checks.
    Steinberg::uint32 w = 0;
    for (int i = 0; i < 4; ++i)
        w = (w << 8) | (Steinberg::uint8) cid[word * 4 + i];
    return w;
}

// Scans the bundle with JUCE's VST3 format, as a host's plug-in scan would.
std::unique_ptr<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
   #if JUCE_WINDOWS
    // JUCE 7's Windows hosting opens the module file, not the bundle folder.
    format.findAllTypesForFile (types, bundle.getChildFile (moduleFile).getFullPathName());
   #else
    format.findAllTypesForFile (types, bundle.getFullPathName());
   #endif
    // Anything other than exactly one type, including a failed scan, gives null. The one
    // description is copied out because the array owns and deletes its entries.
    if (types.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

// A non-empty error fails the calling test, but the instance, which may be null, is still returned
// so callers can assert on it.
std::unique_ptr<juce::AudioPluginInstance> loadInstance (double sampleRate = 48000.0, int blockSize = 512)
{
    auto description = describeBundle();
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// A linear search over the hosted parameters by string ID. Parameters of other kinds are skipped,
// and null means no parameter matched.
juce::AudioProcessorParameter* findByVstId (juce::AudioPluginInstance& instance, const char* id)
{
    const auto wanted = vstParamIdOf (id);
    for (auto* p : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted)
                return p;
    return nullptr;
}

// The IComponent part of a JUCE host's saved state: the plug-in's own blob.
juce::MemoryBlock componentBlobOf (const juce::MemoryBlock& hostState)
{
    // Empty if the host state does not parse or has no IComponent child. The child's text is
    // base64.
    juce::MemoryBlock blob;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            blob.fromBase64Encoding (component->getAllSubText());
    return blob;
}

// A host state with the plug-in's blob replaced.
juce::MemoryBlock withComponentBlob (const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob)
{
    // Expects a state that parses and has an IComponent child, as a host state from
    // getStateInformation does. The child's text is swapped and the rest of the host XML is kept.
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = hostXml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, state);
    return state;
}

// A host state whose plug-in blob holds the given text in place of its XML,
// behind JUCE's binary header and before its private-data trailer, as a
// project saved elsewhere (or made by hand) would carry it.
juce::MemoryBlock withComponentText (const juce::MemoryBlock& hostState, const void* text, size_t size)
{
    const auto blob = componentBlobOf (hostState);
    const auto* bytes = static_cast<const char*> (blob.getData());
    // Bytes 4 to 7 hold the text length. The 9 covers the 4-byte magic, the 4-byte length and the
    // zero byte, so a 100-byte text puts the trailer at offset 109. The blob must be at least 8
    // bytes long.
    const auto xmlPartSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    juce::MemoryBlock replaced;
    // Swapping on big-endian machines stores both words little-endian everywhere, matching how the
    // length is read above.
    const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
    const juce::uint32 length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) size);
    replaced.append (&magic, 4);
    replaced.append (&length, 4);
    replaced.append (text, size);
    replaced.append ("", 1);
    // The trailer after the old text is copied unchanged, so the instance still finds its private
    // data.
    replaced.append (bytes + xmlPartSize, blob.getSize() - xmlPartSize);
    return withComponentBlob (hostState, replaced);
}

#if JUCE_WINDOWS
// The window as it shows on screen, read back through GDI: the plug-in draws
// into a child window of its own, which a component snapshot does not see.
juce::Image grabWindow (juce::Component& window)
{
    // Without a native peer there is no window to read; the empty image fails the caller's isValid
    // check.
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    auto* hwnd = static_cast<HWND> (peer->getNativeHandle());
    RECT client {};
    GetClientRect (hwnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return {};

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    // 32 bits per pixel, so each pixel takes four bytes and the copy loop steps the pointer by 4.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    HDC windowDc = GetDC (hwnd);
    HDC memoryDc = CreateCompatibleDC (windowDc);
    void* bits = nullptr;
    // A DIB section gives a pointer to pixel memory the CPU can read once the blit is done.
    HBITMAP bitmap = CreateDIBSection (windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;
    if (bitmap != nullptr)
    {
        // The previous bitmap is put back before the new one is deleted, because GDI must not
        // delete a bitmap that is still selected into a device context.
        auto* previous = SelectObject (memoryDc, bitmap);
        if (BitBlt (memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY))
        {
            // Makes sure the blit has finished writing the bits before they are read.
            GdiFlush();
            image = juce::Image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
            const auto* bgra = static_cast<const juce::uint8*> (bits);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, bgra += 4)
                    image.setPixelAt (x, y, juce::Colour (bgra[2], bgra[1], bgra[0]));
        }
        SelectObject (memoryDc, previous);
        DeleteObject (bitmap);
    }
    // The memory DC was created and is deleted; the window DC was borrowed with GetDC and is
    // released.
    DeleteDC (memoryDc);
    ReleaseDC (hwnd, windowDc);
    return image;
}

// The message loop for a while, as a host's runs between its calls.
void pumpMessages (int milliseconds)
{
    // The deadline is measured from the start, so the total wait is about the requested time
    // however long each dispatch takes.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        MSG message;
        // Every queued message is dispatched before each 5 ms sleep, so painting and timers run as
        // they would in a host.
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        juce::Thread::sleep (5);
    }
}

int countColours (const juce::Image& image)
{
    // Distinct ARGB values; each colour counts once however many pixels carry it.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}
#endif
} // namespace

TEST (Vst3Module, ExportsAndFactoryClassInfo)
{
    // Opens the shared library directly, without JUCE's hosting, to check its raw exports.
    const auto library = bundle.getChildFile (moduleFile);
    ASSERT_TRUE (library.existsAsFile()) << library.getFullPathName();

    juce::DynamicLibrary module;
   #if JUCE_WINDOWS
    ASSERT_TRUE (module.open (library.getFullPathName())) << "error " << GetLastError();
   #else
    ASSERT_TRUE (module.open (library.getFullPathName())) << dlerror();
   #endif

    using FactoryFn = Steinberg::IPluginFactory* (PLUGIN_API*) ();
    // A module is found through this one exported entry, and the factory returned by it is the
    // start of every other check.
    auto getFactory = reinterpret_cast<FactoryFn> (module.getFunction ("GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
   #if JUCE_WINDOWS
    // Windows modules carry InitDll/ExitDll; ModuleEntry/ModuleExit are Linux's.
    using EntryFn = bool (*)();
    auto moduleEntry = reinterpret_cast<EntryFn> (module.getFunction ("InitDll"));
    auto moduleExit = reinterpret_cast<EntryFn> (module.getFunction ("ExitDll"));
    EXPECT_EQ (module.getFunction ("ModuleEntry"), nullptr);
    EXPECT_EQ (module.getFunction ("ModuleExit"), nullptr);
   #else
    // Linux modules carry ModuleEntry/ModuleExit; InitDll/ExitDll are Windows-only.
    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    auto moduleEntry = reinterpret_cast<EntryFn> (module.getFunction ("ModuleEntry"));
    auto moduleExit = reinterpret_cast<ExitFn> (module.getFunction ("ModuleExit"));
    EXPECT_EQ (module.getFunction ("InitDll"), nullptr);
    EXPECT_EQ (module.getFunction ("ExitDll"), nullptr);
   #endif
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (moduleExit, nullptr);

   #if JUCE_WINDOWS
    ASSERT_TRUE (moduleEntry());
   #else
    // The entry must run before the factory is used. On Linux it receives the library's own
    // handle.
    ASSERT_TRUE (moduleEntry (module.getNativeHandle()));
   #endif
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    // Only the vendor is set; the URL and email must be empty.
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Orvanta");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // The query takes its own reference, which is released at the end together with the factory's.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    // Two classes: the audio processor component and its edit controller.
    ASSERT_EQ (factory2->countClasses(), 2);
    juce::StringArray categories;
    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 ci;
        ASSERT_EQ (factory2->getClassInfo2 (i, &ci), Steinberg::kResultOk);
        categories.add (ci.category);
        EXPECT_STREQ (ci.name, "Talvex");
        EXPECT_STREQ (ci.vendor, "Orvanta");
        EXPECT_STREQ (ci.version, "1.0.0");
        EXPECT_STREQ (ci.subCategories, "Instrument|Synth");
        // The SDK string each class reports must be the one from the headers this test was
        // compiled against.
        EXPECT_STREQ (ci.sdkVersion, kVstVersionString);
        EXPECT_STREQ (ci.sdkVersion, "VST 3.7.2");
        EXPECT_EQ (ci.cardinality, (Steinberg::int32) Steinberg::PClassInfo::kManyInstances);
        // Only words 2 and 3, since on Windows the byte order of words 0 and 1 differs, as noted
        // at cidWord.
        EXPECT_EQ (cidWord (ci.cid, 2), manufacturerCode) << ci.category;
        EXPECT_EQ (cidWord (ci.cid, 3), pluginCode) << ci.category;
    }
    EXPECT_TRUE (categories.contains ("Audio Module Class"));
    EXPECT_TRUE (categories.contains ("Component Controller Class"));

    factory2->release();
    factory->release();
    // Called last, after every factory reference has been released.
    EXPECT_TRUE (moduleExit());
}

TEST (Vst3Host, DescribesTheBundle)
{
    // The same scan a host runs, read back through JUCE's PluginDescription.
    auto description = describeBundle();
    ASSERT_NE (description, nullptr) << bundle.getFullPathName();
    EXPECT_EQ (description->name, "Talvex");
    EXPECT_EQ (description->manufacturerName, "Orvanta");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->category, "Instrument|Synth");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->pluginFormatName, "VST3");
    // An instrument with no audio inputs and one stereo output.
    EXPECT_EQ (description->numInputChannels, 0);
    EXPECT_EQ (description->numOutputChannels, 2);
}

TEST (Vst3Host, BusesMidiLatencyAndTail)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Talvex");
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // Latency and tail are read only after prepareToPlay, as a host reads them.
    instance->prepareToPlay (48000.0, 512);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 10.0);

    // The event bus as the VST3 component itself declares it.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        // Stores the raw IComponent of JUCE's hosted wrapper; the pointer is only valid while the
        // instance lives.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    instance->getExtensions (finder);
    auto* component = finder.component;
    ASSERT_NE (component, nullptr);
    using namespace Steinberg::Vst;
    // MIDI comes in on a separate event bus, not as an audio input.
    EXPECT_EQ (component->getBusCount (kAudio, kInput), 0);
    EXPECT_EQ (component->getBusCount (kAudio, kOutput), 1);
    EXPECT_EQ (component->getBusCount (kEvent, kOutput), 0);
    // Exactly one event input, carrying 16 MIDI channels.
    ASSERT_EQ (component->getBusCount (kEvent, kInput), 1);
    BusInfo midiBus {};
    ASSERT_EQ (component->getBusInfo (kEvent, kInput, 0, midiBus), Steinberg::kResultOk);
    EXPECT_EQ (fromUtf16 (midiBus.name), "MIDI Input");
    EXPECT_EQ (midiBus.channelCount, 16);

    instance->releaseResources();
}

TEST (Vst3Host, ParametersAsTheHostSeesThem)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();

    // 23 of ours, JUCE's bypass, then 16 x 130 MIDI CC stand-ins.
    ASSERT_EQ (params.size(), numParams + 1 + 16 * 130);

    for (int i = 0; i < numParams; ++i)
    {
        const auto& expected = expectedParams[i];
        // The first 23 entries are the processor's own parameters, in table order.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), vstParamIdOf (expected.id)) << expected.id;
        EXPECT_EQ (params[i]->getName (1024), expected.name) << expected.id;
        EXPECT_TRUE (params[i]->isAutomatable()) << expected.id;

        // The default is compared in normalised form, through the range rebuilt from the table.
        // Cutoff's 20,000 on 20 to 21,000 with skew 0.2, for example, maps below 1.
        const juce::NormalisableRange<float> range (expected.start, expected.end, expected.interval, expected.skew);
        const float expectedDefault = range.convertTo0to1 (expected.defaultValue);
        EXPECT_NEAR (params[i]->getDefaultValue(), expectedDefault, 1.0e-6f) << expected.id;
        // A freshly loaded instance sits at its defaults.
        EXPECT_NEAR (params[i]->getValue(), expectedDefault, 1.0e-6f) << expected.id;
    }

    auto* bypass = params[numParams];
    EXPECT_EQ (bypass, instance->getBypassParameter());
    EXPECT_EQ (bypass->getName (1024), "Bypass");
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (bypass)->getParameterID(),
               juce::String (0x62797073u)); // 'byps'

    int ccParams = 0;
    for (int i = numParams + 1; i < params.size(); ++i)
        ccParams += params[i]->getName (1024).startsWith ("MIDI CC ") ? 1 : 0;
    EXPECT_EQ (ccParams, 16 * 130);
}

TEST (Vst3Host, PlayedPhraseIsFiniteAudibleAndEndsInSilence)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    auto instance = loadInstance (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, blockSize);

    struct NoteEvent { double time; int key; float velocity; }; // velocity 0 = note-off
    const NoteEvent phrase[] = {
        { 0.00, 48, 0.8f }, { 0.50, 48, 0.0f },
        { 0.60, 55, 0.6f }, { 1.10, 55, 0.0f },
        { 1.20, 60, 1.0f }, { 1.60, 64, 0.7f }, // legato overlap
        { 1.80, 60, 0.0f }, { 2.20, 64, 0.0f },
    };
    constexpr double phraseEnd = 2.2;
    constexpr double totalSeconds = 6.0;
    // 288,000 samples per channel.
    const int totalSamples = (int) (totalSeconds * rate);

    juce::AudioBuffer<float> rendered (2, totalSamples);
    juce::AudioBuffer<float> block (2, blockSize);
    // 288,000 samples in 512-sample blocks: 562 full blocks, then a last block of 256.
    for (int start = 0; start < totalSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, totalSamples - start);
        juce::MidiBuffer midi;
        for (const auto& e : phrase)
        {
            // Each event is rounded to a sample and placed in the block that contains it. At 0.60
            // s, for example, sample 28,800 falls in the block starting at 28,672, at offset 128.
            const int at = (int) std::lround (e.time * rate);
            if (at >= start && at < start + n)
                midi.addEvent (e.velocity > 0.0f ? juce::MidiMessage::noteOn (1, e.key, e.velocity)
                                                 : juce::MidiMessage::noteOff (1, e.key),
                               at - start);
        }
        // The last block shrinks to 256 samples; avoidReallocating keeps the storage already
        // allocated.
        block.setSize (2, n, false, false, true);
        // Each block starts from zero, so nothing from the previous block can remain in it.
        block.clear();
        instance->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            rendered.copyFrom (ch, start, block, ch, 0, n);
    }
    instance->releaseResources();

    outputFolder.createDirectory();
    const auto wavFile = outputFolder.getChildFile ("phrase.wav");
    // JUCE's FileOutputStream writes at the end of an existing file, so an old render is removed
    // first.
    wavFile.deleteFile();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (wavFile), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (rendered, 0, totalSamples));
    }
    // A 44-byte file would be a WAV header with no samples.
    EXPECT_GT (wavFile.getSize(), 44);

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* s = rendered.getReadPointer (ch);
        int nonFinite = 0;
        for (int i = 0; i < totalSamples; ++i)
            nonFinite += std::isfinite (s[i]) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0) << "channel " << ch;

        // 2.2 s at 48 kHz gives 105,600 samples.
        const int phraseSamples = (int) (phraseEnd * rate);
        EXPECT_GT (rendered.getMagnitude (ch, 0, phraseSamples), 0.01f) << "channel " << ch;
        // No sample anywhere in the render may exceed full scale.
        EXPECT_LE (rendered.getMagnitude (ch, 0, totalSamples), 1.0f) << "channel " << ch;

        // Well after the last release: silence.
        const int tailStart = (int) ((totalSeconds - 1.0) * rate);
        EXPECT_LT (rendered.getMagnitude (ch, tailStart, totalSamples - tailStart), 1.0e-6f) << "channel " << ch;
    }
}

namespace
{
// Renders blocks of one size from a hosted instance; returns the joined output.
struct BlockPlayer
{
    // A reference, so the instance must outlive the player.
    juce::AudioPluginInstance& instance;
    int blockSize;

    // The MIDI passed in goes only to block 0; every later block gets an empty buffer. Every block
    // is exactly blockSize long.
    juce::AudioBuffer<float> play (int numBlocks, juce::MidiBuffer first = {})
    {
        juce::AudioBuffer<float> out (2, numBlocks * blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi = first;
            block.clear();
            instance.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }
        return out;
    }
};

juce::MidiBuffer eventAt (const juce::MidiMessage& message, int position)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, position);
    return midi;
}

} // namespace

// The event's sample offset crosses the module: the note starts at it.
TEST (Vst3Host, NoteStartsAtItsOwnSample)
{
    // Each rate gets its own instance, prepared at that rate.
    for (const double rate : { 44100.0, 96000.0 })
    {
        constexpr int blockSize = 512;
        auto instance = loadInstance (rate, blockSize);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, blockSize);
        BlockPlayer player { *instance, blockSize };

        // The offsets cover the first sample, the second, one in the middle and the last sample of
        // the block.
        for (const int offset : { 0, 1, 300, blockSize - 1 })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, offset " << offset);
            const auto out = player.play (2, eventAt (juce::MidiMessage::noteOn (1, 57, 0.8f), offset));
            // The first sound must come within one sample of the event's offset.
            EXPECT_LE (std::abs (firstSoundingSample (out) - offset), 1) << "onset " << firstSoundingSample (out);

            // Let it end in silence before the next.
            player.play (1, eventAt (juce::MidiMessage::noteOff (1, 57), 0));
            // About 1.5 s of whole blocks: 129 blocks at 44.1 kHz and 281 at 96 kHz.
            const auto rest = player.play ((int) (1.5 * rate) / blockSize);
            // The last block must be exactly zero, so the next onset cannot be confused with the
            // previous note's tail.
            ASSERT_EQ (rest.getMagnitude (rest.getNumSamples() - blockSize, blockSize), 0.0f);
        }
        instance->releaseResources();
    }
}

// The host's bypass, through the module: a key let go while bypassed does not
// sound again afterwards, and switching makes no step.
TEST (Vst3Host, BypassLeavesNoStuckNoteAndNoStep)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    auto instance = loadInstance (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, blockSize);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    BlockPlayer player { *instance, blockSize };

    // 40 blocks of 256 samples give 10,240 samples of a held note.
    const auto played = player.play (40, eventAt (juce::MidiMessage::noteOn (1, 45, 0.9f), 0));
    // The step measured while playing sets the scale that the switch is judged against.
    const float playingStep = largestStep (played, played.getNumSamples() / 2);
    ASSERT_GT (playingStep, 0.0f);

    // A value of 1 turns bypass on.
    bypass->setValueNotifyingHost (1.0f);
    const auto switched = player.play (4);
    // Includes the jump across the block boundary, from the last played sample to the first
    // bypassed one.
    const float switchStep = std::max (std::abs (switched.getSample (0, 0) - played.getSample (0, played.getNumSamples() - 1)),
                                       largestStep (switched));
    // The switch may be at most 20% larger than steps that occur in normal playing.
    EXPECT_LT (switchStep, 1.2f * playingStep);
    // Samples 512 to 1,023 must be exactly zero, so any fade-out lasts at most two blocks.
    EXPECT_EQ (switched.getMagnitude (0, 2 * blockSize, 2 * blockSize), 0.0f);

    // The note-off arrives at sample 10 while the instance is still bypassed.
    player.play (1, eventAt (juce::MidiMessage::noteOff (1, 45), 10));
    // 2 s at 48 kHz is 375 blocks of 256.
    player.play ((int) (2.0 * rate) / blockSize); // past the release, bypassed

    bypass->setValueNotifyingHost (0.0f);
    const auto after = player.play (8);
    // Exact silence after leaving bypass shows that the note-off sent during bypass was honoured.
    EXPECT_EQ (after.getMagnitude (0, after.getNumSamples()), 0.0f);
    instance->releaseResources();
}

TEST (Vst3Host, StateSavedByOneInstanceRestoresIntoAnother)
{
    auto first = loadInstance();
    ASSERT_NE (first, nullptr);

    struct Change { const char* id; float normalised; };
    const Change changes[] = {
        { "cutoff", 0.5f },           // 675.625 Hz on the skewed range
        { "gain", 0.25f },
        { "tilt", 0.75f },            // 0.5 on -1..1
        { "inversion", 0.6f },        // 3 of 0..5
        { "harmonyQuantize", 1.0f },
    };
    for (const auto& c : changes)
    {
        auto* p = findByVstId (*first, c.id);
        ASSERT_NE (p, nullptr) << c.id;
        // Set directly in normalised form on the hosted parameter, without going through plain
        // units.
        p->setValue (c.normalised);
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // The plug-in's own blob inside the host's state: binary-wrapped XML,
    // followed by JUCE's private-data trailer.
    const auto blob = componentBlobOf (state);
    ASSERT_GT (blob.getSize(), 8u);
    // The last 15 bytes of the blob must spell the trailer's marker.
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + blob.getSize() - 15, 15),
               "JUCEPrivateData");
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
    // No preset was loaded, so the stored name is the fresh instance's.
    EXPECT_EQ (xml->getStringAttribute ("metaLoadedPresetName"), "Init");
    // One child per processor parameter; the bypass and CC parameters are not stored here.
    EXPECT_EQ (xml->getNumChildElements(), numParams);
    auto* cutoff = xml->getChildByAttribute ("id", "cutoff");
    ASSERT_NE (cutoff, nullptr);
    EXPECT_NEAR (cutoff->getDoubleAttribute ("value"), 675.625, 0.01);
    auto* inversion = xml->getChildByAttribute ("id", "inversion");
    ASSERT_NE (inversion, nullptr);
    EXPECT_EQ (inversion->getIntAttribute ("value"), 3);

    // Give the stored state a preset name, as a project saved after loading a
    // preset would carry, keeping JUCE's trailer after the XML.
    xml->setAttribute ("metaLoadedPresetName", "Warm Pad");
    // The edited tree is written as single-line text, which withComponentText then places between
    // the header and the trailer.
    const auto renamedText = xml->toString (juce::XmlElement::TextFormat().singleLine());
    state = withComponentText (state, renamedText.toRawUTF8(), renamedText.getNumBytesAsUTF8());

    auto second = loadInstance();
    ASSERT_NE (second, nullptr);
    // The second instance loads through the host's path, with the trailer intact.
    second->setStateInformation (state.getData(), (int) state.getSize());

    // Every parameter, not only the ones changed, must match the first instance.
    for (int i = 0; i < numParams; ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue(), 1.0e-6f)
            << expectedParams[i].id;
    for (const auto& c : changes)
        EXPECT_NEAR (findByVstId (*second, c.id)->getValue(), c.normalised, 1.0e-6f) << c.id;

    juce::MemoryBlock secondState;
    second->getStateInformation (secondState);
    const auto secondBlob = componentBlobOf (secondState);
    auto secondXml = juce::AudioProcessor::getXmlFromBinary (secondBlob.getData(), (int) secondBlob.getSize());
    ASSERT_NE (secondXml, nullptr);
    // The name read from the second instance's own saved state shows the name was taken in and
    // written back.
    EXPECT_EQ (secondXml->getStringAttribute ("metaLoadedPresetName"), "Warm Pad");
}

// A project from elsewhere may carry any bytes as the plug-in's state. Each
// of these once crashed or hung an instance (a crash there takes the host
// down with it); the module must refuse them whole and keep playing.
TEST (Vst3Host, HostileStatesLeaveTheInstanceAsItWas)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // A snapshot of every parameter, including bypass and the CC parameters.
    std::vector<float> before;
    for (auto* p : instance->getParameters())
        before.push_back (p->getValue());

    const auto repeated = [] (const std::string& open, const std::string& unit, int count, const std::string& close) {
        std::string text = open;
        for (int i = 0; i < count; ++i)
            text += unit;
        return text + close;
    };
    std::string nestedText = "<PARAMETERS>";
    for (int i = 0; i < 30000; ++i)
        nestedText += "<a>";
    for (int i = 0; i < 30000; ++i)
        nestedText += "</a>";
    nestedText += "</PARAMETERS>";

    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        { "recursive entity", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"x&a;\">]><PARAMETERS>&a;</PARAMETERS>" },
        { "30,000 nested elements", nestedText },
        { "overlong letter in a name", "<PARAMETERS a\xc1\x81=\"1\"><PARAM id=\"cutoff\" value=\"50\"/></PARAMETERS>" },
        { "overlong NUL in a value", "<PARAMETERS metaLoadedPresetName=\"\xc0\x80\"><PARAM id=\"cutoff\" value=\"50\"/></PARAMETERS>" },
        { "900 repeated attributes", repeated ("<PARAMETERS><PARAM id=\"cutoff\" value=\"50\"", " tilt=\"0.5\"", 900, "/></PARAMETERS>") },
        { "not XML", "\x01\xff\xfe garbage \x80\x81" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case is built from the original clean state, not from the previous hostile one.
        const auto hostile = withComponentText (state, c.text.data(), c.text.size());
        instance->setStateInformation (hostile.getData(), (int) hostile.getSize());
        for (int i = 0; i < (int) before.size(); ++i)
            EXPECT_EQ (instance->getParameters()[i]->getValue(), before[(size_t) i]) << i;
    }

    // A header that claims more text than the block holds.
    {
        SCOPED_TRACE ("length past the end");
        auto blob = componentBlobOf (state);
        // A length near the top of the signed 32-bit range, far larger than the blob.
        const juce::uint32 huge = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7ffffff0);
        // Bytes 4 to 7 are the length field, as laid out in withComponentText.
        std::memcpy (static_cast<char*> (blob.getData()) + 4, &huge, 4);
        const auto hostile = withComponentBlob (state, blob);
        instance->setStateInformation (hostile.getData(), (int) hostile.getSize());
        for (int i = 0; i < (int) before.size(); ++i)
            EXPECT_EQ (instance->getParameters()[i]->getValue(), before[(size_t) i]) << i;
    }

    // Still an instrument: a note sounds, finite.
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // The note-on goes only into the first of the 20 blocks; the buffer is cleared after it.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    float peak = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        block.clear();
        instance->processBlock (block, midi);
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));
                peak = std::max (peak, std::abs (block.getSample (ch, i)));
            }
    }
    // The note must be audible, not just finite.
    EXPECT_GT (peak, 0.01f);
    instance->releaseResources();
}

#if JUCE_WINDOWS
// Run under Wine with an X display: the editor opens in a window of the host's,
// draws, and closes again.
TEST (Vst3Host, EditorOpensDrawsAndCloses)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    // The instance creates the editor; the unique_ptr owns it, so resetting it deletes the editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // Gives the plug-in's child window 1.5 s to be created and to draw.
    pumpMessages (1500);

    EXPECT_EQ (editor->getWidth(), 750);
    EXPECT_EQ (editor->getHeight(), 703);

    const auto shot = grabWindow (*editor);
    ASSERT_TRUE (shot.isValid());
    // The captured client area must match the editor's size exactly.
    EXPECT_EQ (shot.getWidth(), editor->getWidth());
    EXPECT_EQ (shot.getHeight(), editor->getHeight());
    outputFolder.createDirectory();
    const auto pngFile = outputFolder.getChildFile ("editor.png");
    pngFile.deleteFile();
    {
        juce::FileOutputStream out (pngFile);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }
    // A drawn editor, not an empty window: its gradients, text and knobs give
    // thousands of colours.
    EXPECT_GT (countColours (shot), 1000);

    editor.reset();
    // Lets messages still queued after the deletion run before the instance is checked.
    pumpMessages (200);
    // Once deleted, the editor must have left the instance with no active editor.
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
}
#endif
