/*
 * Models are built from the inside out: a Proto collects encoded fields in a string, and a
 * finished Proto is copied into its parent as one length-prefixed field. The field numbers are
 * those of the ONNX schema and nothing here checks them, so a wrong one shows up only when a model
 * is loaded.
 */
#pragma once
// Writes tiny ONNX models by hand (the protobuf wire format), so the tests need no model files.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace lumo::testing {

// Append-only; fields come out in call order. An inner message must be complete before it is
// added, since its length is written ahead of its bytes.
class Proto {
  public:
    Proto& varint(int field, uint64_t value) {
        key(field, 0);
        raw(value);
        return *this;
    }
    Proto& bytes(int field, const std::string& value) {
        key(field, 2);
        raw(value.size());
        out_ += value;
        return *this;
    }
    Proto& message(int field, const Proto& inner) { return bytes(field, inner.out_); }
    const std::string& str() const { return out_; }

  private:
    // The low three bits hold the wire type: field 1 with type 2 gives 0x0A.
    void key(int field, int wire) { raw(static_cast<uint64_t>(field) << 3 | wire); }
    void raw(uint64_t value) {
        // Seven bits at a time, lowest first, with the high bit meaning more follow: 300 becomes
        // AC 02. The loop body runs once even for 0, which needs one byte.
        do {
            uint8_t byte = value & 0x7F;
            value >>= 7;
            if (value) byte |= 0x80;
            out_.push_back(static_cast<char>(byte));
        } while (value);
    }
    std::string out_;
};

struct OnnxNode {
    std::string op;
    std::string input;
    std::string output;
    std::vector<std::pair<std::string, int64_t>> intAttributes;
};

inline Proto onnxTensorInfo(const std::string& name, const std::vector<int64_t>& dims) {
    Proto shape;
    for (int64_t d : dims) shape.message(1, Proto().varint(1, static_cast<uint64_t>(d)));
    Proto tensor;
    tensor.varint(1, 1 /* FLOAT */).message(2, shape);
    return Proto().bytes(1, name).message(2, Proto().message(1, tensor));
}

// A model of one chain of single-input nodes from `input` to `output`.
inline std::string onnxModel(const std::vector<OnnxNode>& nodes,
                             const std::vector<int64_t>& inputDims,
                             const std::vector<int64_t>& outputDims) {
    Proto graph;
    int index = 0;
    // Nodes are written in list order, and ONNX expects a node's input to be produced before it.
    // Each node's output name must equal the next one's input name.
    for (const OnnxNode& node : nodes) {
        Proto n;
        n.bytes(1, node.input).bytes(2, node.output).bytes(3, "n" + std::to_string(index++));
        n.bytes(4, node.op);
        for (const auto& [name, value] : node.intAttributes) {
            // Field 3 carries the integer and field 20 the attribute type, where 2 means INT.
            n.message(5,
                      Proto().bytes(1, name).varint(3, static_cast<uint64_t>(value)).varint(20, 2));
        }
        graph.message(1, n);
    }
    graph.bytes(2, "tiny");
    // The graph's ends are taken from the first and last node, so the list must not be empty.
    graph.message(11, onnxTensorInfo(nodes.front().input, inputDims));
    graph.message(12, onnxTensorInfo(nodes.back().output, outputDims));
    Proto model;
    model.varint(1, 7).bytes(2, "lumo-test").message(7, graph);
    model.message(8, Proto().bytes(1, "").varint(2, 11));
    return model.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace lumo::testing
