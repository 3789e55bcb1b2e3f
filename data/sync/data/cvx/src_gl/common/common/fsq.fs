// Full-screen quad: shows the test's picture.
uniform sampler2D tex;
varying vec2 ex_TexCoord;

void main()
{
    gl_FragColor = texture2D(tex, ex_TexCoord);
}
