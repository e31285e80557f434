-- The scenes of bench_gfx_vertex_buffers in LÖVE 11.4, into a 640x360 offscreen canvas: 10,000
-- textured triangles from one Mesh per frame, rewritten every frame (setVertices from a Lua table)
-- and static (written once), then a full-screen shader pass (the canvas drawn through an inverting
-- shader into a second canvas and back). Each frame waits for the GPU through a one-pixel read-back.
-- Prints frames per second of each scene, then quits.
local TRIANGLES, WARMUP, FRAMES = 10000, 3, tonumber(os.getenv("LOVE_QUADS_FRAMES") or "40")
local canvas, copy, image, dynamicMesh, staticMesh, invert, vertices
local scenes = {"rewritten", "static", "filter"}
local scene, frame, start = 1, 0, nil

function love.load()
    canvas = love.graphics.newCanvas(640, 360)
    copy = love.graphics.newCanvas(640, 360)
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y)
        local dx, dy = x - 15.5, y - 15.5
        return 1, 1, 1, math.max(0, 1 - math.sqrt(dx * dx + dy * dy) / 16)
    end)
    image = love.graphics.newImage(data)
    math.randomseed(7)
    vertices = {}
    for i = 1, TRIANGLES do
        local x, y = math.random(0, 639), math.random(0, 359)
        vertices[#vertices + 1] = {x, y, 0, 0, 1, 1, 1, 1}
        vertices[#vertices + 1] = {x + 24, y, 1, 0, 1, 1, 1, 1}
        vertices[#vertices + 1] = {x, y + 24, 0, 1, 1, 1, 1, 1}
    end
    dynamicMesh = love.graphics.newMesh(#vertices, "triangles", "stream")
    dynamicMesh:setTexture(image)
    staticMesh = love.graphics.newMesh(vertices, "triangles", "static")
    staticMesh:setTexture(image)
    invert = love.graphics.newShader([[
        vec4 effect(vec4 colour, Image tex, vec2 uv, vec2 px) {
            vec4 texel = Texel(tex, uv);
            return vec4(1.0 - texel.rgb, texel.a);
        }
    ]])
end

function love.update() end

function love.draw()
    if frame == WARMUP then start = love.timer.getTime() end
    local name = scenes[scene]
    love.graphics.setCanvas(canvas)
    if name == "rewritten" then
        love.graphics.clear(0.25, 0.19, 0.13, 1)
        dynamicMesh:setVertices(vertices)
        love.graphics.draw(dynamicMesh)
    elseif name == "static" then
        love.graphics.clear(0.25, 0.19, 0.13, 1)
        love.graphics.draw(staticMesh)
    else
        love.graphics.setCanvas(copy)
        love.graphics.setShader(invert)
        love.graphics.setBlendMode("replace")
        love.graphics.draw(canvas)
        love.graphics.setShader()
        love.graphics.setCanvas(canvas)
        love.graphics.draw(copy)
        love.graphics.setBlendMode("alpha")
    end
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)  -- waits for the frame to finish
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        print(string.format("love_vertex_buffers %s: %d frames: %.2f fps", name, FRAMES,
                            FRAMES / (love.timer.getTime() - start)))
        scene, frame = scene + 1, 0
        if scene > #scenes then love.event.quit() end
    end
end
