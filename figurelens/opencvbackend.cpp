/*
 * Wraps an OpenCV network so that its exceptions become false results. Call load, then prepare,
 * then run; unload puts the empty network back.
 */
#include "opencvbackend.h"

namespace VX::Plugin {

bool OpenCvBackend::load(const std::string& path)
{
    try {
        m_net = cv::dnn::readNetFromONNX(path);
    } catch (const cv::Exception&) {
        // A failed load also drops a model loaded earlier, so run then returns false at its empty
        // check instead of using the old one.
        m_net = cv::dnn::Net();
        return false;
    }
    return !m_net.empty();
}

bool OpenCvBackend::prepare()
{
    try {
        m_net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        m_net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}

bool OpenCvBackend::run(const cv::Mat& input, cv::Mat& output)
{
    if (m_net.empty())
        return false;
    try {
        m_net.setInput(input);
        // The net reuses its output blob: the caller keeps its own copy.
        output = m_net.forward().clone();
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}

void OpenCvBackend::unload()
{
    m_net = cv::dnn::Net();
}

} // namespace VX::Plugin
