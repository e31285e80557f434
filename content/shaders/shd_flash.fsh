in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D cv_BaseTexture;
out vec4 colour;
void main() {
    vec4 texel = texture(cv_BaseTexture, v_uv);
    colour = vec4(v_colour.rgb, texel.a * v_colour.a);
}
