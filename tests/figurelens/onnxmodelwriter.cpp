/*
 * Encodes an ONNX model as protobuf bytes without any protobuf library. Each add method serialises
 * one complete graph field and appends it to the buffer of its kind, so calls of different kinds
 * may be mixed freely. A nested message is always built in its own byte array first, because its
 * length has to be written before its content. Calling model() joins the buffers into a graph and
 * wraps that with the version fields, and write() puts the same bytes on disk.
 */
#include "onnxmodelwriter.h"

#include <QFile>

#include <cstring>

namespace VX::Test {

namespace {

enum WireType { Varint = 0, Fixed32 = 5, Bytes = 2 };

// Emits seven bits at a time, lowest first, with the top bit set on every byte but the last: 300
// becomes 0xAC 0x02. The value must be unsigned, so that the shift brings in zeros and the loop
// ends.
void putVarint(QByteArray& out, uint64_t value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// The low three bits hold the wire type and the rest the field number, so field 8 as Bytes gives 8
// * 8 + 2 = 66.
void putKey(QByteArray& out, int field, WireType type)
{
    putVarint(out, uint64_t(field) << 3 | type);
}

// A negative value wraps to a huge unsigned one and takes ten bytes.
void putInt(QByteArray& out, int field, int64_t value)
{
    putKey(out, field, Varint);
    putVarint(out, uint64_t(value));
}

void putBytes(QByteArray& out, int field, const QByteArray& bytes)
{
    putKey(out, field, Bytes);
    putVarint(out, uint64_t(bytes.size()));
    out.append(bytes);
}

// ONNX's numbers of the fields used here.
constexpr int kModelIrVersion = 1, kModelGraph = 7, kModelOpset = 8;
constexpr int kOpsetVersion = 2;
constexpr int kGraphNode = 1, kGraphName = 2, kGraphInitializer = 5, kGraphInput = 11, kGraphOutput = 12;
constexpr int kNodeInput = 1, kNodeOutput = 2, kNodeName = 3, kNodeOpType = 4, kNodeAttribute = 5;
constexpr int kAttributeName = 1, kAttributeInt = 3, kAttributeInts = 8, kAttributeType = 20;
constexpr int kAttributeTypeInt = 2, kAttributeTypeInts = 7;
constexpr int kValueName = 1, kValueType = 2, kTypeTensor = 1, kTensorElemType = 1, kTensorShape = 2;
constexpr int kShapeDim = 1, kDimValue = 1;
constexpr int kTensorDims = 1, kTensorDataType = 2, kTensorName = 8, kTensorRawData = 9;
constexpr int kFloat = 1;

} // namespace

// Built from the inside out: dimensions, tensor type, type, then the named value. Every dimension
// is a message of its own, so the shape {1, 3} becomes 0A 02 08 01 0A 02 08 03.
QByteArray OnnxModelWriter::valueInfo(const QByteArray& name, const QVector<int64_t>& shape)
{
    QByteArray dims;
    for (int64_t d : shape) {
        QByteArray dim;
        putInt(dim, kDimValue, d);
        putBytes(dims, kShapeDim, dim);
    }
    QByteArray tensor;
    putInt(tensor, kTensorElemType, kFloat);
    putBytes(tensor, kTensorShape, dims);
    QByteArray type;
    putBytes(type, kTypeTensor, tensor);
    QByteArray info;
    putBytes(info, kValueName, name);
    putBytes(info, kValueType, type);
    return info;
}

void OnnxModelWriter::addInput(const QByteArray& name, const QVector<int64_t>& shape)
{
    putBytes(m_inputs, kGraphInput, valueInfo(name, shape));
}

void OnnxModelWriter::addOutput(const QByteArray& name, const QVector<int64_t>& shape)
{
    putBytes(m_outputs, kGraphOutput, valueInfo(name, shape));
}

// The caller must pass as many values as the product of the shape: {7, 3, 1, 1} needs 21 floats,
// which make 84 raw bytes.
void OnnxModelWriter::addInitializer(const QByteArray& name, const QVector<int64_t>& shape,
                                     const QVector<float>& values)
{
    QByteArray tensor;
    for (int64_t d : shape)
        putInt(tensor, kTensorDims, d);
    putInt(tensor, kTensorDataType, kFloat);
    putBytes(tensor, kTensorName, name);
    QByteArray raw(values.size() * int(sizeof(float)), Qt::Uninitialized);
    std::memcpy(raw.data(), values.constData(), size_t(raw.size())); // little-endian, as ONNX stores it
    putBytes(tensor, kTensorRawData, raw);
    putBytes(m_initializers, kGraphInitializer, tensor);
}

void OnnxModelWriter::addNode(const QByteArray& opType, const QVector<QByteArray>& inputs,
                              const QVector<QByteArray>& outputs, const QVector<Attribute>& attributes)
{
    QByteArray node;
    for (const QByteArray& input : inputs)
        putBytes(node, kNodeInput, input);
    for (const QByteArray& output : outputs)
        putBytes(node, kNodeOutput, output);
    // The counter runs across all operator types, so a Conv followed by a Flatten are named Conv1
    // and Flatten2.
    putBytes(node, kNodeName, opType + QByteArray::number(++m_nodeCount));
    putBytes(node, kNodeOpType, opType);
    for (const Attribute& attribute : attributes) {
        QByteArray a;
        putBytes(a, kAttributeName, attribute.name);
        // The count alone picks the encoding: {1} is written as a single integer, {1, 1} as a
        // list. An empty list also takes the list branch and writes only the type.
        if (attribute.values.size() == 1) {
            putInt(a, kAttributeInt, attribute.values.front());
            putInt(a, kAttributeType, kAttributeTypeInt);
        } else {
            for (int64_t value : attribute.values)
                putInt(a, kAttributeInts, value);
            putInt(a, kAttributeType, kAttributeTypeInts);
        }
        putBytes(node, kNodeAttribute, a);
    }
    putBytes(m_nodes, kGraphNode, node);
}

QByteArray OnnxModelWriter::model() const
{
    // Protobuf accepts fields in any order, so plain concatenation is enough. Nodes keep the order
    // of the addNode calls, and ONNX wants each node after those that produce its inputs.
    QByteArray graph = m_nodes;
    putBytes(graph, kGraphName, "test");
    graph += m_initializers + m_inputs + m_outputs;
    QByteArray opset;
    putInt(opset, kOpsetVersion, 11);
    QByteArray model;
    putInt(model, kModelIrVersion, 6);
    putBytes(model, kModelGraph, graph);
    putBytes(model, kModelOpset, opset);
    return model;
}

bool OnnxModelWriter::write(const QString& path) const
{
    QFile file(path);
    const QByteArray bytes = model();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray OnnxModelWriter::constantScores(const QVector<float>& logits)
{
    const int64_t classes = logits.size();
    OnnxModelWriter writer;
    writer.addInput("image", {1, 3, 32, 32});
    // The 3 must equal the channel count of the input. With zero weights only the bias survives,
    // so logits {0, 0} give the scores 0.5 and 0.5.
    writer.addInitializer("weights", {classes, 3, 1, 1}, QVector<float>(int(classes) * 3, 0.0f));
    writer.addInitializer("bias", {classes}, logits);
    writer.addNode("Conv", {"image", "weights", "bias"}, {"conv"}, {{"kernel_shape", {1, 1}}});
    writer.addNode("GlobalAveragePool", {"conv"}, {"pooled"});
    writer.addNode("Flatten", {"pooled"}, {"flat"}, {{"axis", {1}}});
    writer.addNode("Softmax", {"flat"}, {"scores"}, {{"axis", {1}}});
    writer.addOutput("scores", {1, classes});
    return writer.model();
}

} // namespace VX::Test
