/*
 * Forwards calls to the core and turns exceptions into plain results: init gives false, and a
 * recognize that throws gives no shape but still returns true.
 */
#include "recognizerengine.h"

#include "recognizercore.h"

namespace VX::Plugin {

RecognizerEngine::RecognizerEngine(std::unique_ptr<ClassifierBackend> backend)
{
    // Without its core the engine still answers, with false.
    try {
        m_core = std::make_unique<RecognizerCore>(std::move(backend));
    } catch (...) {
        m_core.reset();
    }
}

// Defined here because deleting the core needs its full type, which the header just declares.
RecognizerEngine::~RecognizerEngine() = default;

bool RecognizerEngine::init(const std::string& modelFolder)
{
    if (!m_core)
        return false;
    try {
        return m_core->init(modelFolder);
    } catch (...) {
        return false;
    }
}

void RecognizerEngine::release()
{
    if (m_core)
        m_core->release();
}

bool RecognizerEngine::recognize(const StrokeInput& input, RecognizeResult& result)
{
    if (!m_core)
        return false;
    const size_t given = result.points.size();
    try {
        m_core->recognize(input, result);
    } catch (...) {
        result.type = kNoShape;
        // Removes points added before the throw: 3 given and 2 appended goes back to 3.
        result.points.resize(given);
    }
    return true;
}

} // namespace VX::Plugin
