in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 cv_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
